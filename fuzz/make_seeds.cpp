// Writes seed inputs made by the project's own writers into <folder>/<target>/:
//   qxt_reader       small assemblies written by ExportQXT, and one in each older format
//   xlsx_reader      a small workbook written by the spreadsheet writer, as a file and as
//                    text (its parts the reader looks at)
//   spreadsheet_csv  the same sheet written as delimited text
//   archive          every value type of ArchiveCases.h, written through an archive
//   part_mesh        closed, open and folded triangle soups
//   odb_text_files   the ODB++ sample files of the reader's tests, each behind the byte that
//                    picks its interpreter, for each job version
//   session_file     the session files the tests load, as written and with every block
//                    stored as plain LZ4 literals (so that a changed byte changes the content)
//   component_matching  a three-column matching table written as an .xlsx workbook, behind
//                    the byte that picks the workbook reader
//   qxe_reader       a component of a cube and a tetrahedron written in versions 1, 3, 4 and 5,
//                    and the tests' file of one element of every kind
// Usage: fuzz_seeds <folder>. Existing files of the same names are replaced.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <lz4.h>

#include "KestECAD/src/Board/PrecomputedComponent.h"
#include "KestECAD/tests/ComponentFileSupport/ComponentFileBytes.h"
#include "KestGeometry/src/Core/KestMesh.h"
#include "KestGeometry/src/Core/PartSourceMesh.h"
#include "KestGeometry/src/Core/QxtFile.h"
#include "KestGeometry/src/Core/QxtSerializers.h"
#include "foundation/serialization/Archive.h"
#include "foundation/serialization/Streams.h"
#include "foundation/spreadsheet/ExcelModel.h"
#include "foundation/spreadsheet/SpreadsheetWriter.h"
#include "foundation/text/TextUtils.h"
#include "fuzz/ArchiveCases.h"
#include "fuzz/PackageParts.h"
#include "fuzz/TriangleSoup.h"
#include "KestECAD/tests/OdbSupport/OdbJobWriter.h"
#include "KestECAD/tests/OdbSupport/OdbSampleFiles.h"
#include "KestECAD/tests/OdbSupport/OdbWholeJob.h"
#include "fuzz/OdbJobFiles.h"
#include "LegacyFileWriter.h"

namespace fs = std::filesystem;
using namespace KestGeometry;

namespace {

// A file that cannot be opened leaves the stream failed, and write keeps it failed, so the one
// test after the write covers both cases. The throw ends the run through the handler in main.
void write_bytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// A tetrahedron on two surfaces, with attributes, as a part of one body.
SinglePart tetrahedron_part(const std::string& name) {
  // Builds the part shared by the paired and the bare assembly, so both seeds carry the same
  // geometry and differ in structure.
  SolidBody body;
  body.id = 1;
  body.name = "body";
  body.tag = 3;
  body.attributes = {{L"material", L"PA66"}};
  body.vertices = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
  Surface base;
  base.id = 0;
  base.type = Plane;
  base.axis = Vec3(0, 0, -1);
  Surface sides;
  sides.id = 1;
  sides.tag = 2;
  sides.type = Freeform;
  body.surfaces = {base, sides};
  // Three corner indices, then the index of the surface in body.surfaces. The winding points
  // outwards: for 0, 2, 1 the cross product of (0,1,0) and (1,0,0) is (0,0,-1), the axis given to
  // the base. Neighbouring triangles run along their shared edge in opposite directions, which
  // keeps the solid closed; a changed corner order breaks that.
  body.triangles = {{{0, 2, 1}, 0}, {{0, 1, 3}, 1}, {{1, 2, 3}, 1}, {{0, 3, 2}, 1}};
  SinglePart part;
  part.name = name;
  part.tag = 1;
  // Letters beyond ASCII, so that the seed also takes wide text through the attribute's encoding.
  part.attributes = {{L"supplier", L"\u00e9t\u00e9"}};
  part.bodies = {body};
  return part;
}

// Writes two files through ExportQXT, then repeats the paired assembly once per older version by
// serializing its records by hand. The assembly is built once, so those files hold the same
// content in different layouts.
void write_qxt_seeds(const fs::path& folder) {
  CAD_Assembly placed;
  placed.name = "Pair";
  placed.info = "two tetrahedra";
  placed.parts = {tetrahedron_part("Tet")};
  KestMath::Transformation moved;
  // Element (0, 3) is the x translation. The tetrahedron spans 0 to 1 in x, so a shift by 2 keeps
  // the second placement clear of the first.
  moved(0, 3) = 2.0;
  // Both components refer to the part by its name, so the text here has to match the name given to
  // tetrahedron_part.
  placed.components = {CAD_Component(-1, "Tet", KestMath::Transformation(), {}),
                       CAD_Component(-1, "Tet", moved, Vec3(0, 0, 1))};
  AssemblyNode root;
  root.is_root = true;
  root.name = "Pair";
  root.children = {{1, true}, {1, false}};
  root.attributes = {{L"revision", L"B"}};
  AssemblyNode sub;
  sub.name = "Sub";
  sub.children = {{0, false}};
  // The order fixes the indices the children use: root is node 0 and sub is node 1.
  placed.nodes = {root, sub};

  CAD_Assembly bare;  // parts only: the writer adds the component
  bare.name = "Tet";
  bare.parts = {tetrahedron_part("Tet")};

  for (const auto& [name, assembly] : {std::pair{"pair.qxt", placed}, std::pair{"bare.qxt", bare}}) {
    const fs::path file = folder / name;
    // Clears the result of an earlier run so that the export starts without a file at that path.
    // Nothing to delete is no error here: fs::remove then just returns false.
    fs::remove(file);
    ExportQXT(assembly, file);
  }

  // The same assembly in each older format, laid out by the records' own serializers under
  // the older version (the writer itself only writes the newest).
  for (int version = 1; version < kQxtNewestVersion; ++version) {
    std::ofstream out(folder / ("pair_v" + std::to_string(version) + ".qxt"),
                      std::ios::binary | std::ios::trunc);
    // The archive carries the version along to the records' serializers, so the same calls below
    // can lay out their fields for each older format.
    ArchiveWithVersion<std::ostream> archive(out, version, KestUtil::never_cancel);
    // The text form trails the version number by one: version 1 gives "1.0", version 3 gives
    // "1.2". One character holds the digit, so this works up to version 10.
    const std::array<char, 3> header = {'1', '.', static_cast<char>('0' + version - 1)};
    KestUtil::serialize(header, archive);
    KestUtil::serialize(placed.info, archive);
    KestUtil::serialize(placed.name, archive);
    // The node tree enters the layout with version 2; a version 1 file goes straight from the name
    // to the components. The order of these calls is the order of the fields in the file, so it
    // must not be rearranged.
    if (version >= 2) KestUtil::serialize(placed.nodes, archive);
    KestUtil::serialize(placed.components, archive);
    KestUtil::serialize(placed.parts, archive);
    if (!out) throw std::runtime_error("cannot write the older qxt seeds");
  }
}

// The destination travels inside the returned object: the writers are given no separate path, so a
// caller wanting the sheet elsewhere has to ask for a new one with that path.
KestUtil::ExcelLoader::SpreadSheet sample_sheet(const fs::path& file) {
  using namespace KestUtil::ExcelLoader;
  SpreadSheet spreadsheet;
  spreadsheet.path = KestUtil::from_path(file);
  Sheet sheet(L"Distances");
  // The cells are chosen to strain delimited text: a semicolon inside a value, a decimal comma,
  // quotation marks, an empty cell in the middle of a row and a number with an exponent. Numbers
  // are stored as text.
  sheet.rows = {{KestUtil::ExcelCell(L"Net"), KestUtil::ExcelCell(L"Creepage"),
                 KestUtil::ExcelCell(L"Clearance")},
                {KestUtil::ExcelCell(L"L1; N"), KestUtil::ExcelCell(L"3.2"),
                 KestUtil::ExcelCell(L"2,5")},
                {KestUtil::ExcelCell(L"\"PE\""), KestUtil::ExcelCell(L""),
                 KestUtil::ExcelCell(L"1e-3")}};
  spreadsheet.sheets.push_back(sheet);
  return spreadsheet;
}

// The workbook writer produces a file, while the seed needs one byte in front of the workbook. So
// the workbook is written under a temporary name, read back behind that byte, deleted, and stored
// again as "matching_workbook".
void write_matching_workbook_seed(const fs::path& folder) {
  using namespace KestUtil::ExcelLoader;
  const fs::path file = folder / "matching.xlsx";
  SpreadSheet workbook;
  workbook.path = KestUtil::from_path(file);
  Sheet sheet(L"Matching");
  // The rows start without a heading. One package appears twice, with a named part and with "*",
  // and a third row leaves the part empty. The last file name holds angle brackets, which have to
  // be escaped in the workbook's XML.
  sheet.rows = {{KestUtil::ExcelCell(L"SOIC-8"), KestUtil::ExcelCell(L"LM358"), KestUtil::ExcelCell(L"soic8.stp")},
                {KestUtil::ExcelCell(L"SOIC-8"), KestUtil::ExcelCell(L"*"), KestUtil::ExcelCell(L"soic8_any.stp")},
                {KestUtil::ExcelCell(L"\u00dcbertrager EP13"), KestUtil::ExcelCell(L""),
                 KestUtil::ExcelCell(L"ep13 <rev B>.step")}};
  workbook.sheets.push_back(sheet);
  if (write_with_excel(workbook, false, nullptr) != 0) throw std::runtime_error("cannot write the matching workbook seed");
  std::ifstream in(file, std::ios::binary);
  // The leading 0 is the selector byte; the workbook's own bytes start at index 1.
  std::vector<std::uint8_t> bytes{0};
  bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // The stream is closed before the delete because Windows refuses to remove a file that is still
  // open.
  in.close();
  fs::remove(file);
  write_bytes(folder / "matching_workbook", bytes);
}

void write_spreadsheet_seeds(const fs::path& xlsx_folder, const fs::path& csv_folder) {
  using namespace KestUtil::ExcelLoader;
  SpreadSheet workbook = sample_sheet(xlsx_folder / "workbook.xlsx");
  // A sheet without any rows, so the reader also meets an empty one.
  Sheet second(L"Empty");
  workbook.sheets.push_back(second);
  if (write_with_excel(workbook, false, nullptr) != 0)
    throw std::runtime_error("cannot write the workbook seed");
  // The same as text, without the parts the reader never opens.
  std::vector<QuorlitexFuzz::PackagePart> parts;
  // Reads back the workbook saved just above, so the text seed holds the same parts as the binary
  // one; this has to stay after the successful write.
  for (auto& part : QuorlitexFuzz::read_package(xlsx_folder / "workbook.xlsx")) {
    if (part.first.starts_with("docProps/") || part.first.starts_with("xl/theme/")) continue;
    parts.push_back(std::move(part));
  }
  const std::string text = QuorlitexFuzz::join_package_text(parts);
  write_bytes(xlsx_folder / "workbook.parts", {text.begin(), text.end()});
  // A fresh sheet is made because the path is part of it, and this one belongs in the other
  // folder.
  if (write_csv(sample_sheet(csv_folder / "sheet.csv")) != 0)
    throw std::runtime_error("cannot write the delimited-text seed");
}

// One sample value of each archive case.
template <class T>
T sample_value() {
  // Value initialization gives a type without a branch below a defined result, such as zero or an
  // empty container, so a newly added archive case still yields a seed.
  T value{};
  // The chain has to be if constexpr: branches that do not match are discarded for the given T.
  // With a plain if, assigning wide text to an int would have to compile too.
  if constexpr (std::is_same_v<T, std::wstring>) {
    value = L"Kriechstrecke \u00e4";
  } else if constexpr (std::is_same_v<T, std::string>) {
    value = "clearance";
  } else if constexpr (std::is_arithmetic_v<T>) {
    // Covers the integer, floating-point and bool types at once; for bool the cast of 42 gives
    // true.
    value = static_cast<T>(42);
  } else if constexpr (std::is_same_v<T, std::vector<int>>) {
    value = {1, -2, 3};
  } else if constexpr (std::is_same_v<T, std::vector<std::wstring>>) {
    value = {L"a", L"", L"net"};
  } else if constexpr (std::is_same_v<T, std::map<std::wstring, std::vector<double>>>) {
    // The second key maps to an empty vector, so a zero element count occurs inside a filled map.
    value = {{L"x", {1.5, 2.5}}, {L"y", {}}};
  } else if constexpr (std::is_same_v<T, std::unordered_map<std::string, int>>) {
    value = {{"one", 1}, {"two", 2}};
  } else if constexpr (std::is_same_v<T, std::set<int>>) {
    value = {3, 1, 2};
  } else if constexpr (std::is_same_v<T, std::optional<std::wstring>>) {
    value = L"present";
  } else if constexpr (std::is_same_v<T, std::pair<int, std::string>>) {
    value = {7, "seven"};
  } else if constexpr (std::is_same_v<T, KestMath::Vec3d>) {
    value = KestMath::Vec3d(1, 2, 3);
  } else if constexpr (std::is_same_v<T, KestMath::BoundingBox>) {
    value = KestMath::BoundingBox{0, 1, 0, 2, 0, 3};
  } else if constexpr (std::is_same_v<T, std::vector<KestMath::Vec3d>>) {
    value = {KestMath::Vec3d(0, 0, 0), KestMath::Vec3d(1, 1, 1)};
  } else if constexpr (std::is_same_v<T, std::deque<std::array<float, 3>>>) {
    value = {{1.f, 2.f, 3.f}};
  } else if constexpr (std::is_same_v<T, std::vector<bool>>) {
    value = {true, false, true};
  } else if constexpr (std::is_same_v<T, std::map<int, std::unordered_set<std::wstring>>>) {
    value = {{1, {L"a", L"b"}}};
  }
  return value;
}

// Puts the cases back to back in one stream, each value behind its selector, so a single seed file
// runs through the whole list of types.
void write_archive_seeds(const fs::path& folder) {
  QuorlitexCore::IO::VectorOutputStream all;
  KestUtil::Archive<QuorlitexCore::IO::VectorOutputStream> archive(all, KestUtil::never_cancel);
  for (unsigned selector = 0; selector < QuorlitexFuzz::kArchiveCases; ++selector) {
    // The visitor turns the run-time selector into a type: it calls the lambda with a
    // type_identity tag, from which T is deduced. That T then picks the matching sample_value.
    QuorlitexFuzz::visit_archive_case(selector, [&]<class T>(std::type_identity<T>) {
      // The selector is narrowed to one byte, so the numbering stays unique for up to 256 cases.
      const auto s = static_cast<std::uint8_t>(selector);
      KestUtil::serialize(s, archive);
      KestUtil::serialize(sample_value<T>(), archive);
    });
  }
  write_bytes(folder / "every_type.bin", {all.bytes.begin(), all.bytes.end()});
}

void write_part_mesh_seeds(const fs::path& folder) {
  using QuorlitexFuzz::encode_soup;
  // Integer grid points. The faces below are three indices into this list followed by an index
  // into the surface list, so reordering either list changes the shape.
  const std::vector<std::array<int, 3>> tetra = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, 4}};
  write_bytes(folder / "tetrahedron.bin",
              encode_soup(tetra, {{Plane, 0, 0, -4, 0}, {Freeform, 0, 0, 0, 0}},
                          {{0, 2, 1, 0}, {0, 1, 3, 1}, {1, 2, 3, 1}, {0, 3, 2, 1}}));
  // The same wound inside out.
  write_bytes(folder / "inside_out.bin",
              encode_soup(tetra, {{Plane, 0, 0, 4, 0}},
                          {{0, 1, 2, 0}, {0, 3, 1, 0}, {1, 3, 2, 0}, {0, 2, 3, 0}}));
  // Corners 0 to 3 are the bottom and 4 to 7 the top, with corner i + 4 above corner i. Two
  // triangles for each of the six sides give the twelve faces.
  const std::vector<std::array<int, 3>> cube = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0},
                                                {0, 0, 4}, {4, 0, 4}, {4, 4, 4}, {0, 4, 4}};
  write_bytes(folder / "cube.bin",
              encode_soup(cube, {{Plane, 0, 0, 4, 0}},
                          {{0, 2, 1, 0}, {0, 3, 2, 0}, {4, 5, 6, 0}, {4, 6, 7, 0},
                           {0, 1, 5, 0}, {0, 5, 4, 0}, {1, 2, 6, 0}, {1, 6, 5, 0},
                           {2, 3, 7, 0}, {2, 7, 6, 0}, {3, 0, 4, 0}, {3, 4, 7, 0}}));
  // Three triangles on one edge, an open square and a repeated corner.
  write_bytes(folder / "folded.bin",
              encode_soup({{0, 0, 0}, {4, 0, 0}, {2, 4, 0}, {2, -4, 0}, {2, 0, 4}, {4, 4, 0}},
                          {{Plane, 0, 0, 4, 0}},
                          {{0, 1, 2, 0}, {1, 0, 3, 0}, {0, 1, 4, 0}, {1, 5, 2, 0}, {2, 2, 5, 0}}));
  // A hexagonal prism: the sides on a cylinder of radius 1 about z, the ends on two planes.
  std::vector<std::array<int, 3>> prism;
  // The bottom ring becomes corners 0 to 5 and the top ring 6 to 11, so corner 6 + i lies above
  // corner i. The face loops depend on this numbering.
  for (int level : {0, 8}) {
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{
             {4, 0}, {2, 3}, {-2, 3}, {-4, 0}, {-2, -3}, {2, -3}})
      prism.push_back({x, y, level});
  }
  std::vector<std::array<int, 4>> faces;
  for (int i = 0; i < 6; ++i) {
    // Wraps round the ring: after corner 5 comes corner 0, which closes the last side.
    const int j = (i + 1) % 6;
    // The side between i and j is a rectangle split along the diagonal from i to 6 + j. For i = 5
    // the triangles are 5, 0, 6 and 5, 6, 11.
    faces.push_back({i, j, 6 + j, 0});
    faces.push_back({i, 6 + j, 6 + i, 0});
  }
  // Each end is a fan from its first corner, with i running from 1 to 4, so four triangles per
  // end. The ring runs counterclockwise seen from above; the bottom fan swaps two corners so that
  // it faces down, while the top keeps the order and faces up.
  for (int i = 1; i + 1 < 6; ++i) {
    faces.push_back({0, i + 1, i, 1});
    faces.push_back({6, 6 + i, 6 + i + 1, 2});
  }
  write_bytes(folder / "hexagonal_prism.bin",
              encode_soup(prism, {{Cylinder, 0, 0, 4, 8}, {Plane, 0, 0, -4, 0}, {Plane, 0, 0, 4, 0}},
                          faces));
}

// ---- session files ------------------------------------------------------------------------

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads one value at the position and moves the position past it, so successive calls walk through
// the record. The bytes are copied with memcpy because a field may start at an address not aligned
// for T; they are taken in the machine's own byte order.
template <class T>
T take(const std::string& bytes, std::size_t& at) {
  if (at + sizeof(T) > bytes.size()) throw std::runtime_error("session file ends early");
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof(T));
  at += sizeof(T);
  return value;
}

// Counterpart of take. Callers name T explicitly because its size decides how many bytes the field
// occupies: a plain 1000 as std::int32_t takes four.
template <class T>
void put(std::string& out, T value) {
  char b[sizeof(T)];
  std::memcpy(b, &value, sizeof(T));
  out.append(b, sizeof(T));
}

// One raw LZ4 block holding the bytes as a single literal run.
std::string lz4_literals(const std::string& bytes) {
  // The high half of the first byte holds the literal count, and 15 there means that more length
  // bytes follow. Five bytes of content give 0x50. For 300 bytes it is 0xF0, then 285 is left,
  // written as 0xFF and 30. A final sequence of literals needs no match after it.
  std::string out;
  std::size_t n = bytes.size();
  if (n < 15) {
    out += static_cast<char>(n << 4);
  } else {
    out += static_cast<char>(0xF0);
    for (n -= 15; n >= 255; n -= 255) out += static_cast<char>(0xFF);
    // The closing length byte is written even when it is 0, since a 255 tells the decoder to read
    // on: 270 bytes give 0xF0, 0xFF, 0x00.
    out += static_cast<char>(n);
  }
  return out + bytes;
}

// The content of the block at `at` (chunk-stream form, as the writer writes it).
std::string block_content(const std::string& file, std::size_t at) {
  // The position is a copy, so the caller's offset stays as it was. The || guarantees that the
  // first number is read before the second; both must match before the sizes behind them are used.
  if (take<std::int32_t>(file, at) != 1000 || take<std::int32_t>(file, at) != 1)
    throw std::runtime_error("unexpected block record");
  const auto total = take<std::uint64_t>(file, at);
  const auto chunks = take<std::uint64_t>(file, at);
  std::string content;
  // A chunk is its compressed size, its plain size and then the compressed bytes. With no chunks
  // the content stays empty, and the total must then be 0.
  for (std::uint64_t i = 0; i < chunks; ++i) {
    const auto compressed = take<std::uint64_t>(file, at);
    const auto size = take<std::uint64_t>(file, at);
    if (at + compressed > file.size()) throw std::runtime_error("chunk beyond the file");
    std::string part(size, '\0');
    const int produced = LZ4_decompress_safe(file.data() + at, part.data(),
                                             static_cast<int>(compressed), static_cast<int>(size));
    // LZ4 returns a negative number for malformed data and otherwise the bytes produced, so one
    // comparison catches both a failure and a short result.
    if (produced != static_cast<int>(size)) throw std::runtime_error("bad chunk");
    content += part;
    at += compressed;
  }
  if (content.size() != total) throw std::runtime_error("block size mismatch");
  return content;
}

// The same session with each block as one literal-only chunk.
std::string with_literal_blocks(const std::string& file) {
  // Decodes the five blocks of the file, then lays them out anew behind the unchanged header and a
  // rebuilt offset table. Blocks end up in table order, wherever they stood in the input.
  std::size_t at = 0;
  const auto version = take<std::int32_t>(file, at);
  // Versions above 71 have four more header bytes. The table starts right after the header, so
  // this size also shifts the offsets computed below.
  const std::size_t header = version > 71 ? 12 : 8;
  std::string out = file.substr(0, header);
  at = header;
  std::vector<std::int64_t> offsets;
  for (int i = 0; i < 5; ++i) {
    offsets.push_back(take<std::int64_t>(file, at));
    // Read just to step over the second half of the 16-byte table entry; the value is dropped and
    // replaced when the table is written.
    take<std::uint64_t>(file, at);
  }
  std::string body;
  std::vector<std::int64_t> written;
  for (std::int64_t offset : offsets) {
    // Taken before the block is appended, so body.size() is the length of the blocks ahead of it.
    // The 80 is the table: five entries of 16 bytes. With an 8-byte header the first block starts
    // at 88.
    written.push_back(static_cast<std::int64_t>(header + 80 + body.size()));
    const std::string content = block_content(file, static_cast<std::size_t>(offset));
    const std::string chunk = lz4_literals(content);
    put<std::int32_t>(body, 1000);
    put<std::int32_t>(body, 1);
    put<std::uint64_t>(body, content.size());
    // An empty block is stored with a chunk count of 0 and ends after these 24 bytes, a form
    // block_content reads back as empty content.
    put<std::uint64_t>(body, content.empty() ? 0 : 1);
    if (content.empty()) continue;
    // The stored size comes first and is larger than the content here, as the literal run adds its
    // length bytes: 5 bytes of content make a chunk of 6.
    put<std::uint64_t>(body, chunk.size());
    put<std::uint64_t>(body, content.size());
    body += chunk;
  }
  for (std::int64_t offset : written) {
    put<std::int64_t>(out, offset);
    put<std::uint64_t>(out, ~std::uint64_t{0});
  }
  return out + body;
}

void write_session_seeds(const fs::path& fixtures, const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(fixtures)) {
    if (entry.path().extension() != ".qxs3") continue;
    const std::string file = read_file(entry.path());
    const std::string stem = entry.path().stem().string();
    // Rebuilt before either file is written, so a fixture whose blocks do not decode throws
    // without leaving a seed of its own.
    const std::string literal = with_literal_blocks(file);
    write_bytes(folder / (stem + ".qxs3"), std::vector<std::uint8_t>(file.begin(), file.end()));
    write_bytes(folder / (stem + "_literal.qxs3"),
                std::vector<std::uint8_t>(literal.begin(), literal.end()));
  }
}

// ---- old session files ---------------------------------------------------------------------

// Headers of the layout boundaries and whole small sessions, as the tests of the old-format
// reader write them.
void write_legacy_session_seeds(const fs::path& folder) {
  using QuorlitexCoreTest::LegacyBytes;
  using QuorlitexCoreTest::LegacyHeader;
  for (int version : {0, 5, 6, 12, 16, 17, 21, 24, 35, 52, 55}) {
    LegacyHeader h;
    h.version = version;
    h.mesh_state = version < 6 ? 3 : 2;
    // Optional sections follow the version: the meta section starts at 16 and the documentation at
    // 17. So the version 16 header has meta alone, version 17 has both, and version 12 neither.
    if (version >= 17) {
      LegacyBytes docs;
      docs.i32(1).raw("QXD").i32(1).i64(1).u8(1).u8(0).i64(0).u8(0).i32(1).put<std::uint16_t>('C').u8(0);
      h.documentation = docs;
    }
    if (version >= 16) {
      LegacyBytes meta;
      meta.i32(2).i32(1).narrow("P").i32(0).i32(7).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0);
      h.meta = meta;
    }
    const std::string bytes = QuorlitexCoreTest::write_legacy_header(h).bytes;
    write_bytes(folder / ("header_v" + std::to_string(version) + ".qxs"),
                std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }
  // Whole small sessions: parts with meshes, components, an assembly and full mesh data.
  for (int version : {4, 16, 29, 43, 47, 53, 55}) {
    // The same content is given for each version in the list; the header's version is the one
    // input that changes between these files.
    QuorlitexCoreTest::LegacySmallSession session;
    session.header.version = version;
    QuorlitexCoreTest::LegacyMeshData& d = session.mesh_data;
    d.component_pairs = {{1, 2}};
    d.excluded = {2};
    d.invalid_parts = {0};
    d.deleted_parts = {1};
    d.old_records = 1;
    QuorlitexCoreTest::LegacySnapshot snapshot;
    snapshot.key = 4;
    snapshot.vertices = {{{0, 0, 0}, 0}, {{1, 0, 0}, 1}, {{0, 1, 0}, 2}};
    // The leading pairs 1 2, 2 0 and 0 1 run round the three vertices above, so the single face
    // has a closed border.
    snapshot.edges = {{1, 2, -1, true, 0, 0, {}}, {2, 0, -1, false, 1, 0, {}},
                      {0, 1, -1, false, 2, 0, {}}};
    snapshot.faces = {{1, {0, 0, 1}, 0, 0, -1, -1, 0, 0, {}}};
    snapshot.surfaces = {{1, {0, 0, 0}, {0, 0, 1}, 0, 0, false, {0}, 0, -1, 0, 0, 0, -1,
                          {-1, -1, -1}, {}}};
    snapshot.special_edges = {{1, 0, 2}};
    d.snapshots = {snapshot};
    d.classes = {L"Power", L"Signal"};
    d.nets = {{L"GND", 1, {{0, 0}, {2, 0}}}};
    d.drills = {{{1, 0}}};
    d.layers = {{0, L"Top", L"Bottom"}};
    d.frame_flag = true;
    d.visibility = {{L"Pins hidden", true, false, {1, 2}, {0}}};
    d.special_edges = {{5, 1, 2}};
    const std::string bytes = QuorlitexCoreTest::write_legacy_small_session(session).bytes;
    write_bytes(folder / ("session_v" + std::to_string(version) + ".qxs"),
                std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }
  // Processed sessions: conductive elements, domains with nets and configurations with
  // their per-pair results, in the old square layout (format 7 and 4) and the current one.
  for (int version : {4, 7, 24, 41, 55}) {
    QuorlitexCoreTest::LegacySmallSession session;
    session.header.version = version;
    session.header.mesh_state = 3;
    QuorlitexCoreTest::LegacyElements& e = session.elements;
    // Two elements make one pair, hence one distance between 0 and 1 and one matrix value, both
    // 0.5.
    e.elements = {{{}, {}, {}}, {{}, {}, {}}};
    e.distances = {{0, 1, 0.5}};
    e.matrix_count = 1;
    e.matrix = {0.5};
    e.never_connected = {{0, 1}};
    QuorlitexCoreTest::LegacyDomain global;
    global.name = "Global";
    global.groups = {{L"G", true, {1, 2, 3}, 1, {0, 500, 0}, {0}}};
    global.initial_nets = {{"N", 230, 5, 0, 23000, 0, 0, {0}, {}, {}, -1}};
    // Copied before the virtual net is added below, so the initial nets stay without one and the
    // two lists differ.
    global.current_nets = global.initial_nets;
    QuorlitexCoreTest::LegacyVirtualNet point;
    point.polygon = {{0, 0, 0}};
    global.current_nets[0].virtual_nets = {point};
    session.domains = {global};
    QuorlitexCoreTest::LegacyConfigurationSpec c;
    QuorlitexCoreTest::LegacyResultSpec r;
    r.old_comment = "c";
    r.comments = {L"note"};
    r.segments = {{0, 0, 0, 1, 0, 0}};
    r.references = {{-1, 0}};
    r.paths = {QuorlitexCoreTest::LegacyPathRecordSpec{}};
    // One result record serves both tables, so it has to be filled completely before these two
    // lines copy it.
    c.clearance = {{r}};
    c.creepage = {{r}};
    session.configurations = {{c}};
    const std::string bytes = QuorlitexCoreTest::write_legacy_small_session(session).bytes;
    write_bytes(folder / ("processed_v" + std::to_string(version) + ".qxs"),
                std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }
}

// The first byte: interpreter (value modulo 10) and job version (value / 10 modulo 3).
void write_odb_seeds(const fs::path& folder) {
  using namespace KestECADTest;
  // The position in this array is the interpreter's number, so the order is part of the seed
  // format; moving an entry would put a file behind the wrong selector.
  const std::string files[10] = {odb_sample_info(),       odb_sample_attrlist(), odb_sample_stephdr(),
                                 odb_sample_font(),       odb_sample_features(), odb_sample_profile(),
                                 odb_sample_components(), odb_sample_eda_data(), odb_sample_matrix(),
                                 odb_sample_tools()};
  for (int version = 0; version < 3; ++version) {
    for (int kind = 0; kind < 10; ++kind) {
      // Version 2 and kind 7 give the byte 27; 27 modulo 10 is 7 again, and 27 / 10 modulo 3 is 2.
      // The thirty combinations use the values 0 to 29.
      const std::string bytes = std::string(1, static_cast<char>(version * 10 + kind)) + files[kind];
      write_bytes(folder / ("odb_" + std::to_string(kind) + "_v" + std::to_string(version) + ".txt"),
                  std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
  }
}

// Whole jobs written by the tests' job writer, as records of fuzz/OdbJobFiles.h.
void write_odb_job_seeds(const fs::path& folder) {
  using namespace KestECADTest;
  // Packs a job from the files on disk, so it must run after the job has been written. The index
  // in kOdbJobFiles stands for the file's name in the record, and files that a job lacks are
  // skipped.
  const auto encode = [](const OdbJobWriter& writer) {
    std::string out;
    for (std::size_t i = 0; i < QuorlitexFuzz::kOdbJobFileCount; ++i) {
      // Root and entry are joined as plain text with nothing put between them, so the separator
      // has to come from one of the two.
      const fs::path file = KestUtil::to_path(writer.root()).string() + QuorlitexFuzz::kOdbJobFiles[i];
      // With the error code, a path that cannot be examined counts as absent instead of throwing.
      std::error_code error;
      if (!fs::is_regular_file(file, error)) continue;
      std::ifstream in(file, std::ios::binary);
      QuorlitexFuzz::append_odb_job_file(out, i, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    return std::vector<std::uint8_t>(out.begin(), out.end());
  };
  {
    OdbJobWriter writer;
    write_whole_job(writer);
    write_bytes(folder / "whole_job", encode(writer));
  }
  {
    OdbJobWriter writer;
    write_road_job(writer);
    write_bytes(folder / "road_job", encode(writer));
  }
  {
    // Every kind of feature on the top layer: pads of standard, thermal and user symbols,
    // a negative pad, lines, an arc, a text, and a surface with a hole and an arc edge.
    OdbJobWriter writer;
    write_whole_job(writer);
    // F 11 matches the records that follow: six pads, two lines, an arc, a text and a surface,
    // whose contours are not counted separately. The number after a pad's position picks the
    // symbol from the $ list, so the pad at 25 20 uses $3, my_pad. Adding a feature means raising
    // the count.
    writer.write_layer_features("pcb", "top",
                                "UNITS=MM\nF 11\n$0 r200\n$1 rect600x600\n$2 thr1000x600x45x4x100\n$3 my_pad\n"
                                "$4 oval800x400\n$5 s300\n"
                                "P 10.5 10 1 P 0 0\nP 11.5 10 1 P 0 0\nP 20 20 2 P 0 0\nP 25 20 3 P 0 0\n"
                                "P 30 20 4 P 0 9 30\nP 30 20 0 N 0 0\nL 5 5 20 5 0 P 0\nL 5 8 5 25 5 P 1\n"
                                "A 15 25 25 25 20 25 0 P 1 Y\nT 3 12 standard P 0 1 1.5 0.2 'Ab 1' 1\n"
                                "S P 0\nOB 2 2 I\nOS 2 4\nOC 4 6 4 4 Y\nOS 4 2\nOS 2 2\nOE\n"
                                "OB 2.5 2.5 H\nOS 3 2.5\nOS 3 3\nOS 2.5 2.5\nOE\nSE\n");
    write_bytes(folder / "feature_job", encode(writer));
  }
}

}  // namespace

// A part built from a triangle soup, placed by one component.
void add_soup_part(KestMesh& mesh, const std::vector<std::uint8_t>& soup, const std::string& name, int cti) {
  const SolidBody body = QuorlitexFuzz::decode_soup(soup.data(), soup.size());
  PartSourceMesh source;
  // Taken before the part is appended, so the part's id equals its position in m_parts, and the
  // component can refer to it by the same number.
  const int index = static_cast<int>(mesh.m_parts.size());
  // The conversion comes before the append, so a soup that is refused here leaves the mesh
  // unchanged.
  if (!convert_body_to_part_source(body, index, cti, source)) throw std::runtime_error("soup not converted");
  // A reference into the vector: it holds for the rest of this function because nothing else is
  // appended to m_parts before it is last used.
  KestPart& part = mesh.m_parts.emplace_back();
  part.id = index;
  part.name = name;
  part.tag = cti;
  MeshDoctor doctor;
  if (part.mesh.initialize_from_body(source, doctor, cti) != 0) throw std::runtime_error("soup not built");
  KestComponent& component = mesh.m_components.emplace_back();
  component.part_index = index;
  // Spreads the parts along x by two units per index: the first stays at the origin, the second
  // moves to 2.
  component.transformation(0, 3) = 2.0 * index;
}

void write_qxe_seeds(const fs::path& folder) {
  using QuorlitexFuzz::encode_soup;
  KestMesh mesh(80);
  // The calls' order gives the cube index 0 and the tetrahedron index 1, the numbers handed to the
  // encoder below.
  add_soup_part(mesh,
                encode_soup({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 4}, {4, 0, 4}, {4, 4, 4}, {0, 4, 4}},
                            {{Plane, 0, 0, 4, 0}, {Cylinder, 0, 0, 4, 8}},
                            {{0, 2, 1, 0}, {0, 3, 2, 0}, {4, 5, 6, 1}, {4, 6, 7, 1}, {0, 1, 5, 0}, {0, 5, 4, 0},
                             {1, 2, 6, 0}, {1, 6, 5, 0}, {2, 3, 7, 0}, {2, 7, 6, 0}, {3, 0, 4, 0}, {3, 4, 7, 0}}),
                "cube", 600);
  add_soup_part(mesh,
                encode_soup({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, 4}}, {{Plane, 0, 0, -4, 0}},
                            {{0, 2, 1, 0}, {0, 1, 3, 0}, {1, 2, 3, 0}, {0, 3, 2, 0}}),
                "tetra", -1);
  quorlitex::PrecomputedComponentExport data;
  data.component_name = L"Seed";
  data.source_name = L"seed.step";
  data.source_digest = "d41d8cd98f00b204e9800998ecf8427e";
  data.coordinate_system_name = L"";
  data.up_axis = 1;
  data.offset = 0.5;
  data.default_cti = 175;
  data.attributes = {L"SEED", L"SEED_X"};
  // Mesh and data stay the same through the loop, so the four seeds differ just by the version
  // they are encoded for.
  for (const int version : {1, 3, 4, 5}) {
    const auto bytes = quorlitex::encode_precomputed_component(mesh, {0, 1}, data, version);
    // An empty result is the encoder's refusal; it has to be tested before the bytes are
    // dereferenced.
    if (!bytes) throw std::runtime_error("the qxe seed was not written");
    write_bytes(folder / ("seed_v" + std::to_string(version) + ".qxe"), {bytes->begin(), bytes->end()});
  }
  const std::string single = ComponentFileTest::single_element_file().out;
  write_bytes(folder / "single_element.qxe", {single.begin(), single.end()});
}

int main(int argc, char** argv) {
  // Exit codes: 2 for wrong usage, 1 when a seed could not be made, 0 when the run went through.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  try {
    // The folders must exist before the writers run, because opening an output stream does not
    // create them. Folders already there are left as they are, so a second run into the same place
    // works.
    for (const char* target :
         {"qxt_reader", "xlsx_reader", "spreadsheet_csv", "archive", "part_mesh", "session_file",
          "legacy_session", "odb_text_files", "qxe_reader", "odb_job", "component_matching"})
      fs::create_directories(root / target);
    write_qxt_seeds(root / "qxt_reader");
    write_spreadsheet_seeds(root / "xlsx_reader", root / "spreadsheet_csv");
    write_archive_seeds(root / "archive");
    write_part_mesh_seeds(root / "part_mesh");
    // The fixture folder is a macro that this file does not define, so the build has to supply it
    // as a path.
    write_session_seeds(QUORLITEX_SESSION_FIXTURES, root / "session_file");
    write_legacy_session_seeds(root / "legacy_session");
    write_odb_seeds(root / "odb_text_files");
    write_qxe_seeds(root / "qxe_reader");
    write_odb_job_seeds(root / "odb_job");
    write_matching_workbook_seed(root / "component_matching");
  } catch (const std::exception& error) {
    // The first failure ends the run: later writers are skipped, while seeds written before it
    // stay on disk.
    std::fprintf(stderr, "fuzz_seeds: %s\n", error.what());
    return 1;
  }
  return 0;
}
