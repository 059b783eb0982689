#include "ui/common/streamsave.h"

#include "server/memorystream.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

bool AkisiKaydet(MemoryStream *stream, qint64 size, const QString &path)
{
  if (!stream || size <= 0)
    return false;
  stream->Seek(0);
  QByteArray bytes;
  char block[1024];
  for (;;) {
    const qint64 n = stream->Read(block, sizeof block);
    bytes.append(block, n);
    if (n < qint64(sizeof block))
      break;
  }
  if (bytes.size() != size)
    return false;                                // an incomplete document is not saved
  QDir().mkpath(QFileInfo(path).absolutePath()); // a fresh account may have no documents folder yet
  QSaveFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}
