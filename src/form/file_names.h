// The core names files and folders in bytes as the system takes them: the system's own encoding
// on POSIX systems, UTF-8 on Windows, where the core speaks UTF-8 to the system. These make Qt's
// text of them and back.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace lumetry {

inline QString FileNameText(std::string_view bytes) {
#ifdef _WIN32
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
#else
  return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
#endif
}

inline std::string FileNameBytes(const QString& text) {
#ifdef _WIN32
  return text.toUtf8().toStdString();
#else
  return text.toLocal8Bit().toStdString();
#endif
}

}  // namespace lumetry
