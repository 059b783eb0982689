#pragma once

#include <functional>

class ServerConnection;

inline constexpr int kBaglantiDenemeSayisi = 11;
inline constexpr int kBaglantiBeklemeMs = 500;
// All attempts and pauses of one BaglantiKur end within this time: the
// pauses and a second for the attempts.
inline constexpr int kBaglantiSuresiMs = kBaglantiDenemeSayisi * kBaglantiBeklemeMs + 1000;
inline constexpr const char *kSertifikaDogrulanamadi =
    "Sunucunun güvenlik sertifikası doğrulanamadı, bağlantı kurulmadı.\n"
    "Sunucu adresini ve bu bilgisayara kurulu sertifikayı kontrol ediniz.";

// Opens `connection` with up to 11 attempts, 500 ms apart, all within
// kBaglantiSuresiMs (an attempt waits at most for what is left). When every attempt
// fails and `report` is 1, the installed failure reporter is told (the user
// interface installs one that shows "Bağlantı Kurulamıyor Lütfen Tekrar
// Deneyin ...!" on its own thread). A server whose certificate is not trusted
// is not tried again; `report` 1 then reports BaglantiHatasi::Sertifika
// (shown as kSertifikaDogrulanamadi). Returns whether the connection is open.
bool BaglantiKur(ServerConnection &connection, int report);
// BaglantiKur whose last attempt leaves the hello to go out with the first
// call (ServerConnection::openWithFirstCall), a round trip less. When that
// hello fails, the call is not run and the attempts go on inside it, with the
// same pauses, budget and report; when they fail too, the call throws
// HelloFailed, which stands for BaglantiKur's false.
bool BaglantiKurIlkCagriyla(ServerConnection &connection, int report);

// Seam for the layer above: what a reported connection failure does. It may
// be called from any thread. Without a reporter the failure is only logged.
enum class BaglantiHatasi { Kurulamadi, Sertifika };
void SetBaglantiHatasiBildirici(std::function<void(BaglantiHatasi)> report);

// Test seam: how the pause between attempts is spent (default: sleep).
void SetBaglantiKurPause(std::function<void(int ms)> pause);
