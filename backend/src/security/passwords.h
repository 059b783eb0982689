#pragma once
// Account passwords are stored only as salted slow hashes: Argon2id through
// libsodium, in its self-describing text form ("$argon2id$v=19$m=...").

#include <QString>

namespace backend {

class Storage;

struct PasswordCost {
  unsigned long long ops;
  size_t memoryBytes;
};
// libsodium's "interactive" figures: 2 passes over 64 MiB.
PasswordCost interactivePasswordCost();
// A light cost for the public demo accounts, so a demo database fills quickly.
PasswordCost demoPasswordCost();

// The stored form of `password`; raises std::runtime_error when out of memory.
QString hashPassword(const QString &password, PasswordCost cost = interactivePasswordCost());
// Whether `password` matches `stored`; false for anything that is not a hash.
bool verifyPassword(const QString &stored, const QString &password);
bool isPasswordHash(const QString &stored);

// Replaces every password still stored in plain text by its hash (databases
// from before hashing). Returns the number of accounts changed.
int hashPlainPasswords(Storage &storage);

} // namespace backend
