/*
 * Builds XLSX packages as lists of part names with their contents and writes them out as ZIP
 * files. package makes the workbook, its relationships and the sheets; add_styles can then extend
 * the list, and write_zip stores it. add_styles has to follow package, because it edits the
 * workbook relationships made there. Text is put into the XML unescaped, so callers pass names and
 * fragments that are already valid markup, or deliberately are not.
 */
#pragma once
// Workbook packages put together part by part, for the workbook reader's tests.

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace xlsx_test {

using Parts = std::vector<std::pair<std::string, std::string>>;

// The ASSERT macros need a void function and only leave this one; a caller that must stop as well
// has to check for the failure itself.
inline void write_zip(const std::filesystem::path& file, const Parts& parts) {
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, data] : parts) {
    // The final 0 leaves the buffer with the caller. libzip reads it only in zip_close, so parts
    // must stay unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    ASSERT_NE(source, nullptr);
    // A name listed twice does not fail: the later part replaces the earlier one.
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
    ASSERT_GE(index, 0);
    // The fastest deflate level: some tests inflate to hundreds of megabytes.
    ASSERT_EQ(
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1), 0);
  }
  // Compressing and writing happen here, so this result also covers errors in the steps before.
  ASSERT_EQ(zip_close(archive), 0);
}

inline const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const std::string kRelationships =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline const std::string kPackageRelationships =
    "http://schemas.openxmlformats.org/package/2006/relationships";

inline std::string relationship(const std::string& id, const std::string& type,
                                const std::string& target) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + kRelationships + "/" + type + "\" Target=\"" +
         target + "\"/>";
}

inline std::string relationships(const std::string& body) {
  return "<?xml version=\"1.0\"?><Relationships xmlns=\"" + kPackageRelationships + "\">" + body +
         "</Relationships>";
}

inline std::string worksheet(const std::string& sheet_data) {
  return "<worksheet xmlns=\"" + kMain + "\"><sheetData>" + sheet_data + "</sheetData></worksheet>";
}

struct SheetPart {
  std::string name;
  std::string xml;
  // Becomes the last segment of the relationship type, so another value declares the sheet as
  // another kind of part.
  std::string type = "worksheet";
};

// A package with the workbook at its usual place, one part per sheet and optional shared
// strings.
inline Parts package(const std::vector<SheetPart>& sheets, const std::string& shared_strings = {}) {
  std::string list;
  std::string rels;
  Parts parts;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // One number ties the entries together: sheets[0] gets sheetId 1, rId1 and the part
    // xl/worksheets/sheet1.xml.
    const std::string n = std::to_string(i + 1);
    list += "<sheet name=\"" + sheets[i].name + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += relationship("rId" + n, sheets[i].type, "worksheets/sheet" + n + ".xml");
    parts.emplace_back("xl/worksheets/sheet" + n + ".xml", sheets[i].xml);
  }
  if (!shared_strings.empty()) {
    // The letter at the end keeps this id apart from the numbered sheet ids.
    rels += relationship("rIdS", "sharedStrings", "sharedStrings.xml");
    parts.emplace_back("xl/sharedStrings.xml",
                       "<sst xmlns=\"" + kMain + "\">" + shared_strings + "</sst>");
  }
  parts.emplace_back("_rels/.rels",
                     relationships(relationship("rId1", "officeDocument", "xl/workbook.xml")));
  parts.emplace_back("xl/workbook.xml", "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" +
                                            kRelationships + "\"><sheets>" + list +
                                            "</sheets></workbook>");
  parts.emplace_back("xl/_rels/workbook.xml.rels", relationships(rels));
  return parts;
}

// Adds a styles part with the given content of its style sheet.
inline void add_styles(Parts& parts, const std::string& style_sheet_body) {
  for (auto& [name, data] : parts) {
    if (name == "xl/_rels/workbook.xml.rels") {
      // Inserted just before the closing tag, so the relationships already there stay valid.
      data.insert(data.find("</Relationships>"), relationship("rIdT", "styles", "styles.xml"));
    }
  }
  parts.emplace_back("xl/styles.xml",
                     "<styleSheet xmlns=\"" + kMain + "\">" + style_sheet_body + "</styleSheet>");
}

}  // namespace xlsx_test
