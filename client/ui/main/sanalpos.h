#pragma once
// The online payment page's address for a dealer.

#include <QString>

// The payment page (`base`, e.g. the web host's sanalpos.aspx) with the
// one-time ticket the server gave for the dealer, branch "MERKEZ", the
// dealer's name and balance in its query. The values are percent-encoded, so
// a name with "&", "#" or blanks reaches the page whole instead of breaking
// the query. The page shows and books only for the ticket's dealer.
QString SanalPosAdresi(const QString &base, const QString &bilet, const QString &cariAdi,
                       const QString &bakiye);
