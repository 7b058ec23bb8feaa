#pragma once
// The pre-computed component files (.qxe) of the components folder by their base names, with
// each file's real name: the extension is matched in any letter case, so "Foo.QXE" is listed
// as "Foo" and opened under its own name.

#include <QString>

#include <map>
#include <optional>
#include <string>

namespace quorlitex {

// Base name (the file name without its last extension) -> file name, for the files of
// `folder` whose extension is "qxe" in any case. Of two files with one base name the one
// ending in lower-case ".qxe" is kept, else the first in code-unit order. Empty for a folder
// that cannot be listed.
std::map<std::wstring, QString> list_component_files(const QString& folder);

// The path of the component file with the base name in `folder` (ending in "/"): the exact
// "<base>.qxe" when it exists, else the file the folder listing gives; none when neither.
std::optional<QString> find_component_file(const QString& folder, const std::wstring& base_name);

}  // namespace quorlitex
