// A shortcut (.lnk) dropped on a turn target counts as the photo it leads to: one made as
// Explorer makes them, through the shell's own link object. Its names keep to the ANSI code page:
// Wine's link object gives back the target's path in it (GetPath says "café ??.jpg" for
// "café 日本.jpg"), where Windows' gives it whole.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <QFileInfo>
#include <QString>
#include <string>

#include "base/system_calls.h"
#include "base/win32.h"
#include "form/file_drop_target.h"
#include "support/test_support.h"
// clang-format off
#include <objbase.h>
#include <shlobj.h>
// clang-format on

namespace lumetry {
namespace {

using testing::TempDir;
using testing::WriteFile;

// Saves a shortcut at `link` to `target` (both UTF-8).
void MakeShortcut(const std::string& link, const std::string& target) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  IShellLinkW* shell = nullptr;
  ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IShellLinkW, reinterpret_cast<void**>(&shell))));
  IPersistFile* file = nullptr;
  const bool made =
      SUCCEEDED(shell->SetPath(sys::WideFromUtf8(target).c_str())) &&
      SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
      SUCCEEDED(file->Save(sys::WideFromUtf8(link).c_str(), TRUE));
  if (file != nullptr) file->Release();
  shell->Release();
  CoUninitialize();
  ASSERT_TRUE(made);
}

QString Canonical(const std::string& path) {
  return QFileInfo(QString::fromStdString(path)).canonicalFilePath();
}

TEST(Shortcut, LeadsToItsPhoto) {
  TempDir dir;
  const std::string photo = dir / "café.jpg";
  WriteFile(photo, "not really a photo");
  MakeShortcut(dir / "café.lnk", photo);
  const QString target = FileDropTarget::resolveLink(QString::fromStdString(dir / "café.lnk"));
  EXPECT_FALSE(target.isEmpty());
  EXPECT_EQ(Canonical(target.toStdString()).toStdString(), Canonical(photo).toStdString());
  // A plain file is no link.
  EXPECT_TRUE(FileDropTarget::resolveLink(QString::fromStdString(photo)).isEmpty());
}

}  // namespace
}  // namespace lumetry
#endif
