#pragma once
// The access requests of unknown computers (the registration request form of
// the web host and the client's request method, kept in the outbox), listed
// for the administrator and granted by binding the computer to an account.

#include <QString>

namespace backend {

class Storage;

// Prints the requests whose computer is bound to no account, oldest first
// (with `all`, every request and the account its computer is bound to now):
// number, when, computer, firm, the user name asked for, contact, city.
// Never the password a form may carry.
int listRequests(Storage &storage, bool all);

// The computer identity of request `id` (as "requests" lists it): 0 with
// `computer` set; 1 when there is no such request or it names no computer,
// 2 when `id` is no request number, each with `error` set.
int requestComputer(Storage &storage, const QString &id, QString *computer, QString *error);

} // namespace backend
