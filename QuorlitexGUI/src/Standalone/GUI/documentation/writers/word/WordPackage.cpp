// Writes the in-memory document as an Office Open XML word-processing package (.docx).

#include <zip.h>

#include <cmath>
#include <deque>
#include <sstream>

#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/word/WordAutomation.h"
#include "QuorlitexGUI/src/Standalone/GUI/documentation/writers/word/WordModel.h"
#include "foundation/fileformats/FileReplace.h"
#include "foundation/text/TextUtils.h"

namespace fs = std::filesystem;

namespace quorlitex::word {

namespace {

using model::Item;
using model::Paragraph;

// Begins with a blank so that it can follow a root element's name directly. The v and o prefixes
// serve the VML rectangle that picture_run writes for a horizontal line.
const char kNamespaces[] =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\""
    " xmlns:v=\"urn:schemas-microsoft-com:vml\""
    " xmlns:o=\"urn:schemas-microsoft-com:office:office\"";
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// The last word of the type is appended at each use, for example "image" or "styles".
const char kRelationshipType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Working byte by byte after the UTF-8 conversion is sound because the bytes of a multi-byte
// character are all 0x80 or above and cannot match a markup character. Quotes are replaced too, so
// the result fits attribute values as well as text.
std::string escape(const std::wstring& text) {
  const std::string utf8 = KestUtil::wide_to_utf8(text);
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c; break;
    }
  }
  return out;
}

// Twentieths of a point, the unit of page, indent, tab and table measures: 72 points give 1440.
std::string twips(float points) { return std::to_string(std::lround(points * 20.0f)); }
// DrawingML lengths count 12700 to the point, so 72 points give 914400. The product is formed in
// double because a float would lose low digits at this size.
std::string emu(float points) { return std::to_string(std::llround(static_cast<double>(points) * 12700.0)); }

// An id has meaning just within the .rels file of one part, and the target is relative to that
// part's folder.
struct Relationship {
  std::string id;
  std::string type;
  std::string target;
};

// One package part being written: its relationships and the drawing ids.
struct PartWriter {
  // For the main document this is the list that already holds styles, settings and the headers, so
  // picture ids continue after them.
  std::vector<Relationship>* relationships;
  // Points at one counter shared by the headers, footers and body, which keeps drawing ids
  // distinct across the package.
  int* drawing_id;
  std::map<int, std::string>* media_targets;  // media number -> relationship id (per part)
  const model::Document* document;

  std::string relationship_for(const model::Picture& picture) {
    // A picture used twice in one part gets a single relationship, found again by its media
    // number.
    auto found = media_targets->find(picture.media_number);
    if (found != media_targets->end()) return found->second;
    // The next id comes from the list's size, so entries may be appended but not removed: after
    // two entries the new one is rId3.
    const std::string id = "rId" + std::to_string(relationships->size() + 1);
    relationships->push_back({id, std::string(kRelationshipType) + "image",
                              "media/image" + std::to_string(picture.media_number) + "." + picture.extension});
    (*media_targets)[picture.media_number] = id;
    return id;
  }
};

// An unset value writes nothing and leaves the style in force. Bold set to false must be written
// as an explicit 0, since otherwise text in a heading style would stay bold.
std::string run_properties(const model::CharFormat& format) {
  std::string out;
  if (format.bold) out += *format.bold ? "<w:b/><w:bCs/>" : "<w:b w:val=\"0\"/><w:bCs w:val=\"0\"/>";
  if (format.size) {
    // Font sizes are counted in half points, so 10.5 points become 21.
    const std::string half = std::to_string(std::lround(*format.size * 2.0f));
    out += "<w:sz w:val=\"" + half + "\"/><w:szCs w:val=\"" + half + "\"/>";
  }
  return out.empty() ? out : "<w:rPr>" + out + "</w:rPr>";
}

// An invisible line yields an empty string, which callers use to leave out the enclosing element.
// The width goes out unchanged as w:sz, which counts eighths of a point: 4 is half a point.
std::string border(const char* side, const BorderLine& line) {
  if (!line.visible) return "";
  return std::string("<w:") + side + " w:val=\"single\" w:sz=\"" + std::to_string(line.width) +
         "\" w:space=\"1\" w:color=\"auto\"/>";
}

// Serves paragraphs and tables alike; "both" is the format's word for justified text, and an
// unknown number falls back to left.
const char* alignment_value(long alignment) {
  switch (alignment) {
    case wdAlignParagraphCenter: return "center";
    case wdAlignParagraphRight: return "right";
    case 3: return "both";
    default: return "left";
  }
}

// Builds the part that inline and floating pictures share. The schema wants the wrapping element
// between effectExtent and docPr, so a %WRAP% placeholder stands there and each caller must pass
// the result through replace_wrap. Calling this also registers the picture's relationship in the
// part.
std::string graphic(PartWriter& part, const model::Picture& picture, int id) {
  // The same extent is written twice, for the frame and for the picture's own transform, and the
  // two have to agree.
  const std::string cx = emu(picture.width);
  const std::string cy = emu(picture.height);
  const std::string name = "image" + std::to_string(picture.media_number) + "." + picture.extension;
  return "<wp:extent cx=\"" + cx + "\" cy=\"" + cy + "\"/>"
         "<wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/>" +
         std::string(picture.floating ? "" : "") + "%WRAP%" + "<wp:docPr id=\"" + std::to_string(id) +
         "\" name=\"Picture " + std::to_string(id) + "\"/>"
         "<wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"" +
         (picture.lock_aspect_ratio ? "1" : "0") +
         "\"/></wp:cNvGraphicFramePr>"
         "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
         "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"0\" name=\"" + name + "\"/><pic:cNvPicPr/></pic:nvPicPr>"
         "<pic:blipFill><a:blip r:embed=\"" + part.relationship_for(picture) +
         "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
         "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + cx + "\" cy=\"" + cy +
         "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
         "</a:graphicData></a:graphic>";
}

// Replaces the first placeholder, whose length is the 6 below. An empty wrap simply removes it, as
// inline pictures need.
std::string replace_wrap(std::string text, const std::string& wrap) {
  const std::size_t at = text.find("%WRAP%");
  if (at != std::string::npos) text.replace(at, 6, wrap);
  return text;
}

// Chooses between three forms: a VML rectangle for a horizontal line, an inline drawing, or a
// drawing anchored to the paragraph.
std::string picture_run(PartWriter& part, const model::Picture& picture) {
  // Incremented before use, so the first drawing is 1; horizontal lines take a number as well.
  const int id = ++*part.drawing_id;
  if (picture.horizontal_line) {
    // Room for '#', six hex digits and the terminating zero. Red sits in the lowest byte of
    // fill_rgb, so 0x0000FF comes out as #FF0000.
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%02X%02X%02X", picture.fill_rgb & 0xFF, (picture.fill_rgb >> 8) & 0xFF,
                  (picture.fill_rgb >> 16) & 0xFF);
    // A stream prints 1.5 as "1.5", where std::to_string would add trailing zeros.
    std::ostringstream height;
    height << picture.height;
    // The o:hr mark makes the rectangle a horizontal rule, so the width of 0 is not taken
    // literally. This returns before graphic() is reached, hence a line gets no media
    // relationship.
    return "<w:r><w:pict><v:rect id=\"_x0000_i" + std::to_string(1024 + id) + "\" style=\"width:0;height:" +
           height.str() + "pt\" o:hralign=\"center\" o:hrstd=\"t\"" + (picture.no_shade ? " o:hrnoshade=\"t\"" : "") +
           " o:hr=\"t\" fillcolor=\"" + colour + "\" stroked=\"f\"/></w:pict></w:r>";
  }
  if (!picture.floating)
    return "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">" +
           replace_wrap(graphic(part, picture, id), "") + "</wp:inline></w:drawing></w:r>";
  // A wrap_side of 0, or a number not tested below, keeps the text on both sides.
  const char* side = "bothSides";
  if (picture.wrap_side == 1) side = "left";
  if (picture.wrap_side == wdWrapRight) side = "right";
  if (picture.wrap_side == 3) side = "largest";
  // The offsets count from the text column and from the top of the anchoring paragraph. Using the
  // id as relativeHeight stacks later pictures above earlier ones where they overlap.
  return "<w:r><w:drawing><wp:anchor distT=\"0\" distB=\"0\" distL=\"" + emu(picture.distance_left) + "\" distR=\"" +
         emu(picture.distance_right) + "\" simplePos=\"0\" relativeHeight=\"" + std::to_string(id) +
         "\" behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\">"
         "<wp:simplePos x=\"0\" y=\"0\"/>"
         "<wp:positionH relativeFrom=\"column\"><wp:posOffset>" + emu(picture.left) + "</wp:posOffset></wp:positionH>"
         "<wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>" + emu(picture.top) + "</wp:posOffset></wp:positionV>" +
         replace_wrap(graphic(part, picture, id), std::string("<wp:wrapSquare wrapText=\"") + side + "\"/>") +
         "</wp:anchor></w:drawing></w:r>";
}

// Writes a complex field as begin, instruction, separate, result and end, an order the reader
// depends on. The result must be complete runs and the instruction ready XML, since nothing is
// escaped here. The formatting is repeated on each field run so that an updated result can keep
// it.
std::string field_runs(const std::string& properties, const std::string& instruction, const std::string& result,
                       bool dirty = false) {
  return "<w:r>" + properties + "<w:fldChar w:fldCharType=\"begin\"" + (dirty ? " w:dirty=\"true\"" : "") +
         "/></w:r><w:r>" + properties + "<w:instrText xml:space=\"preserve\">" + instruction +
         "</w:instrText></w:r><w:r>" + properties + "<w:fldChar w:fldCharType=\"separate\"/></w:r>" + result +
         "<w:r>" + properties + "<w:fldChar w:fldCharType=\"end\"/></w:r>";
}

// The children of w:pPr have a fixed order in the schema (style, numbering, borders, tabs,
// spacing, alignment), so a new property has to be inserted at its proper place and not just
// appended.
std::string paragraph_properties(const model::ParagraphProperties& p) {
  std::string out;
  // Heading n is stored as -1 - n, so style -2 gives Heading1 and -4 gives Heading3. Other styles
  // than Normal and the nine headings have no definition in styles_xml.
  if (p.style != wdStyleNormal) out += "<w:pStyle w:val=\"Heading" + std::to_string(-1 - p.style) + "\"/>";
  // The list's 1-based id is used directly as numId, matching the w:num elements of numbering_xml;
  // numId 0 would mean no numbering.
  if (p.list)
    out += "<w:numPr><w:ilvl w:val=\"" + std::to_string(p.list_level) + "\"/><w:numId w:val=\"" +
           std::to_string(p.list->id) + "\"/></w:numPr>";
  // Collected first so that w:pBdr is left out when no side is visible; the order of the sides is
  // the schema's too.
  const std::string borders =
      border("top", p.top) + border("left", p.left) + border("bottom", p.bottom) + border("right", p.right);
  if (!borders.empty()) out += "<w:pBdr>" + borders + "</w:pBdr>";
  if (!p.tabs.empty()) {
    out += "<w:tabs>";
    for (const model::TabStop& tab : p.tabs) {
      const char* value = tab.alignment == wdAlignTabRight ? "right" : tab.alignment == 1 ? "center" : "left";
      out += std::string("<w:tab w:val=\"") + value + "\" w:leader=\"" + (tab.leader == 1 ? "dot" : "none") +
             "\" w:pos=\"" + twips(tab.position) + "\"/>";
    }
    out += "</w:tabs>";
  }
  // Unset spacing is inherited, while an explicit 0 is written and so cancels the 160 twips that
  // the document defaults put after a paragraph.
  if (p.space_before || p.space_after) {
    out += "<w:spacing";
    if (p.space_before) out += " w:before=\"" + twips(*p.space_before) + "\"";
    if (p.space_after) out += " w:after=\"" + twips(*p.space_after) + "\"";
    out += "/>";
  }
  if (p.alignment != wdAlignParagraphLeft) out += std::string("<w:jc w:val=\"") + alignment_value(p.alignment) + "\"/>";
  return out.empty() ? out : "<w:pPr>" + out + "</w:pPr>";
}

// Each item becomes its own run or runs, because formatting is kept per item.
std::string paragraph_xml(PartWriter& part, const Paragraph& paragraph) {
  std::string out = "<w:p>" + paragraph_properties(paragraph.properties);
  for (const Item& item : paragraph.items) {
    const std::string properties = run_properties(item.format);
    switch (item.kind) {
      case Item::Text:
        // Without xml:space="preserve" a reader may drop blanks at the ends of a run, joining
        // words typed in separate pieces.
        out += "<w:r>" + properties + "<w:t xml:space=\"preserve\">" + escape(item.text) + "</w:t></w:r>";
        break;
      case Item::Tab: out += "<w:r>" + properties + "<w:tab/></w:r>"; break;
      case Item::PageBreak: out += "<w:r><w:br w:type=\"page\"/></w:r>"; break;
      case Item::Field:
        // The 1 is a provisional result, shown until the reading program updates the field.
        out += field_runs(properties, item.field_type == wdFieldPage ? " PAGE " : " NUMPAGES ",
                          "<w:r>" + properties + "<w:t>1</w:t></w:r>");
        break;
      case Item::Image: out += picture_run(part, *item.picture); break;
      // Marks hold places in memory and leave no trace in the file.
      case Item::Mark: break;
    }
  }
  return out + "</w:p>";
}

// Declared ahead because the two functions call each other: a table's cells hold block lists,
// which may hold tables.
std::string blocks_xml(PartWriter& part, const model::BlockList& list);

std::string table_xml(PartWriter& part, const model::Table& table) {
  float total = 0;
  for (const float width : table.widths) total += width;
  std::string out = "<w:tbl><w:tblPr>";
  // The grid lines come from the TableGrid style; without it the default table style draws none.
  if (table.grid_borders) out += "<w:tblStyle w:val=\"TableGrid\"/>";
  out += "<w:tblW w:w=\"" + twips(total) + "\" w:type=\"dxa\"/>";
  if (table.alignment != wdAlignParagraphLeft)
    out += std::string("<w:jc w:val=\"") + alignment_value(table.alignment) + "\"/>";
  // A fixed layout holds the reader to the widths given, where otherwise it may adjust them to the
  // contents.
  if (!table.allow_autofit) out += "<w:tblLayout w:type=\"fixed\"/>";
  out += "<w:tblLook w:val=\"04A0\" w:firstRow=\"1\" w:lastRow=\"0\" w:firstColumn=\"1\" w:lastColumn=\"0\" "
         "w:noHBand=\"0\" w:noVBand=\"1\"/></w:tblPr><w:tblGrid>";
  for (const float width : table.widths) out += "<w:gridCol w:w=\"" + twips(width) + "\"/>";
  out += "</w:tblGrid>";
  for (const auto& row : table.rows) {
    out += "<w:tr>";
    // Counts grid columns, which run ahead of the written cells once one of them spans several.
    std::size_t column = 0;
    for (const auto& cell : row) {
      // Skipped without advancing the column, since the span of the merging cell has already
      // consumed it.
      if (cell->merged_away) continue;
      float width = 0;
      // With widths 50, 70 and 90 and a first cell spanning two, that cell gets 120 points (2400
      // twips) and the next one starts at column 2 with 90. The bound stops a span that reaches
      // past the last width.
      for (int i = 0; i < cell->span && column < table.widths.size(); ++i) width += table.widths[column++];
      out += "<w:tc><w:tcPr><w:tcW w:w=\"" + twips(width) + "\" w:type=\"dxa\"/>";
      if (cell->span > 1) out += "<w:gridSpan w:val=\"" + std::to_string(cell->span) + "\"/>";
      // A border on the cell itself takes precedence over the one from the table style.
      if (cell->bottom.visible)
        out += "<w:tcBorders><w:bottom w:val=\"single\" w:sz=\"" + std::to_string(cell->bottom.width) +
               "\" w:space=\"0\" w:color=\"auto\"/></w:tcBorders>";
      if (cell->vertical_alignment == wdCellAlignVerticalCenter) out += "<w:vAlign w:val=\"center\"/>";
      else if (cell->vertical_alignment == 3) out += "<w:vAlign w:val=\"bottom\"/>";
      // A cell needs a closing paragraph to be valid, and blocks_xml supplies one even for empty
      // content.
      out += "</w:tcPr>" + blocks_xml(part, cell->content) + "</w:tc>";
    }
    out += "</w:tr>";
  }
  return out + "</w:tbl>";
}

// The whole table of contents is a single field spread over paragraphs: the first opens it, the
// last closes it, and the stored entries in between are its provisional result. The dirty flag
// asks the reader to rebuild it.
std::string toc_xml(const model::TocBlock& toc, float text_width) {
  const std::string instruction = escape(toc.instruction);
  // Puts the tab stop at the right edge of the text: A4 with 72-point margins leaves about 451.28
  // points, or 9026 twips.
  const std::string tabs =
      "<w:tabs><w:tab w:val=\"right\" w:leader=\"dot\" w:pos=\"" + twips(text_width) + "\"/></w:tabs>";
  const auto entry_paragraph = [&](const model::TocEntry* entry, bool first, bool last) {
    // A null entry stands for the message paragraph of an empty table, shown at level 1.
    const int level = entry ? entry->level : 1;
    std::string out = "<w:p><w:pPr><w:pStyle w:val=\"TOC" + std::to_string(level) + "\"/>" + tabs + "</w:pPr>";
    if (first)
      out += "<w:r><w:fldChar w:fldCharType=\"begin\" w:dirty=\"true\"/></w:r><w:r><w:instrText xml:space=\"preserve\">" +
             instruction + "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>";
    // An entry numbered "1.2." with the text "Scope" reads "1.2. Scope"; unnumbered headings get
    // no leading blank.
    const std::wstring text = entry ? (entry->number.empty() ? entry->text : entry->number + L" " + entry->text)
                                    : std::wstring(L"No table of contents entries found.");
    out += "<w:r><w:t xml:space=\"preserve\">" + escape(text) + "</w:t></w:r>";
    if (last) out += "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
    return out + "</w:p>";
  };
  // One paragraph then both opens and closes the field, so it stays complete and can still be
  // updated later.
  if (toc.entries.empty()) return entry_paragraph(nullptr, true, true);
  std::string out;
  for (std::size_t i = 0; i < toc.entries.size(); ++i)
    out += entry_paragraph(&toc.entries[i], i == 0, i + 1 == toc.entries.size());
  return out;
}

// Writes the contents of the body, a header, a footer or a cell. Pictures met on the way add
// relationships to the part, so the part's .rels file can be written only after this returns.
std::string blocks_xml(PartWriter& part, const model::BlockList& list) {
  std::string out;
  const float text_width = part.document->page_width - part.document->left_margin - part.document->right_margin;
  for (const model::Block& block : list.blocks) {
    if (block.paragraph) out += paragraph_xml(part, *block.paragraph);
    if (block.table) out += table_xml(part, *block.table);
    if (block.toc) out += toc_xml(*block.toc, text_width);
  }
  // Every story and every cell ends with a paragraph.
  if (list.blocks.empty() || !list.blocks.back().paragraph) out += "<w:p/>";
  return out;
}

// Values are written without escaping, so ids, types and targets must be free of markup
// characters.
std::string relationships_xml(const std::vector<Relationship>& relationships) {
  std::string out = std::string(kDeclaration) +
                    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const Relationship& r : relationships)
    out += "<Relationship Id=\"" + r.id + "\" Type=\"" + r.type + "\" Target=\"" + r.target + "\"/>";
  return out + "</Relationships>";
}

// The style ids are a contract with the other writers: Heading1 to Heading9 with
// paragraph_properties, TOC1 to TOC9 with toc_xml and TableGrid with table_xml. The default text
// is 22 half points, or 11 points, with 160 twips (8 points) after a paragraph and a line height
// of 259/240.
std::string styles_xml() {
  std::string out = std::string(kDeclaration) + "<w:styles" + kNamespaces + ">" +
                    "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" "
                    "w:eastAsia=\"Calibri\" w:cs=\"Calibri\"/><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/>"
                    "<w:lang w:val=\"en-GB\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>"
                    "<w:spacing w:after=\"160\" w:line=\"259\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault>"
                    "</w:docDefaults>"
                    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
                    "<w:qFormat/></w:style>"
                    "<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"DefaultParagraphFont\">"
                    "<w:name w:val=\"Default Paragraph Font\"/><w:uiPriority w:val=\"1\"/><w:semiHidden/></w:style>";
  // Half points per heading level, from 16 points for level 1 down to 10.5 for levels 8 and 9.
  const int sizes[9] = {32, 26, 24, 22, 22, 22, 22, 21, 21};
  for (int level = 1; level <= 9; ++level) {
    const std::string n = std::to_string(level);
    // keepNext holds a heading on the page of the paragraph after it. The outline level is
    // 0-based, so heading 1 gets 0.
    out += "<w:style w:type=\"paragraph\" w:styleId=\"Heading" + n + "\"><w:name w:val=\"heading " + n +
           "\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:uiPriority w:val=\"9\"/><w:qFormat/>"
           "<w:pPr><w:keepNext/><w:keepLines/><w:spacing w:before=\"" +
           std::string(level == 1 ? "240" : "40") + "\" w:after=\"0\"/><w:outlineLvl w:val=\"" +
           std::to_string(level - 1) + "\"/></w:pPr><w:rPr><w:b/><w:bCs/><w:color w:val=\"2F5496\"/><w:sz w:val=\"" +
           std::to_string(sizes[level - 1]) + "\"/><w:szCs w:val=\"" + std::to_string(sizes[level - 1]) +
           "\"/></w:rPr></w:style>";
  }
  for (int level = 1; level <= 9; ++level) {
    const std::string n = std::to_string(level);
    // Each level is indented 220 twips (11 points) further, so level 3 starts at 440.
    out += "<w:style w:type=\"paragraph\" w:styleId=\"TOC" + n + "\"><w:name w:val=\"toc " + n +
           "\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:uiPriority w:val=\"39\"/>"
           "<w:pPr><w:spacing w:after=\"100\"/><w:ind w:left=\"" +
           std::to_string(220 * (level - 1)) + "\"/></w:pPr></w:style>";
  }
  // TableGrid sets the spacing after paragraphs to 0, as the default 160 twips would otherwise pad
  // each cell.
  out += "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\"><w:name w:val=\"Normal Table\"/>"
         "<w:uiPriority w:val=\"99\"/><w:semiHidden/><w:tblPr><w:tblInd w:w=\"0\" w:type=\"dxa\"/><w:tblCellMar>"
         "<w:top w:w=\"0\" w:type=\"dxa\"/><w:left w:w=\"108\" w:type=\"dxa\"/><w:bottom w:w=\"0\" w:type=\"dxa\"/>"
         "<w:right w:w=\"108\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr></w:style>"
         "<w:style w:type=\"table\" w:styleId=\"TableGrid\"><w:name w:val=\"Table Grid\"/>"
         "<w:basedOn w:val=\"TableNormal\"/><w:uiPriority w:val=\"39\"/><w:pPr><w:spacing w:after=\"0\" "
         "w:line=\"240\" w:lineRule=\"auto\"/></w:pPr><w:tblPr><w:tblBorders>"
         "<w:top w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
         "<w:left w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
         "<w:bottom w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
         "<w:right w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
         "<w:insideH w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
         "<w:insideV w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>"
         "</w:tblBorders></w:tblPr></w:style></w:styles>";
  return out;
}

// Numbering takes two steps: an abstractNum describes the levels and a num, which paragraphs refer
// to, points at it. The schema wants the abstract definitions ahead of the nums, hence two loops
// over the lists.
std::string numbering_xml(const model::Document& document) {
  std::string out = std::string(kDeclaration) + "<w:numbering" + kNamespaces + ">";
  for (const auto& list : document.lists) {
    // Abstract ids start at 0 and list ids at 1, so list 1 becomes abstractNum 0 and num 1.
    out += "<w:abstractNum w:abstractNumId=\"" + std::to_string(list->id - 1) + "\"><w:multiLevelType w:val=\"" +
           (list->outline ? "multilevel" : "hybridMultilevel") + "\"/>";
    if (!list->name.empty()) out += "<w:name w:val=\"" + escape(list->name) + "\"/>";
    // All nine levels are written, also those that were never set up; with an empty format these
    // show no number.
    for (std::size_t i = 0; i < list->levels.size(); ++i) {
      const model::ListLevelDefinition& level = list->levels[i];
      const char* suffix = level.trailing == wdTrailingSpace ? "space" : level.trailing == wdTrailingNone ? "nothing" : "tab";
      // The number starts where the text indent minus the hanging part falls: text at 36 and
      // number at 18 give left 36 and hanging 18. A number placed beyond the text would make this
      // negative, and it is raised to 0 when written.
      const float hanging = level.text_position - level.number_position;
      out += "<w:lvl w:ilvl=\"" + std::to_string(i) + "\"><w:start w:val=\"" + std::to_string(level.start) +
             "\"/><w:numFmt w:val=\"decimal\"/>";
      // Zero keeps the level counting on when a higher level advances; leaving the element out
      // gives the usual restart.
      if (level.reset_on_higher == kFalse) out += "<w:lvlRestart w:val=\"0\"/>";
      out += std::string("<w:suff w:val=\"") + suffix + "\"/><w:lvlText w:val=\"" + escape(level.format) +
             "\"/><w:lvlJc w:val=\"left\"/><w:pPr>";
      // A tab stop matters just when a tab follows the number; a position of 0 leaves the tab to
      // run to the text indent.
      if (level.trailing == wdTrailingTab && level.tab_position > 0)
        out += "<w:tabs><w:tab w:val=\"num\" w:pos=\"" + twips(level.tab_position) + "\"/></w:tabs>";
      out += "<w:ind w:left=\"" + twips(level.text_position) + "\" w:hanging=\"" + twips(std::max(0.0f, hanging)) +
             "\"/></w:pPr></w:lvl>";
    }
    out += "</w:abstractNum>";
  }
  for (const auto& list : document.lists)
    out += "<w:num w:numId=\"" + std::to_string(list->id) + "\"><w:abstractNumId w:val=\"" +
           std::to_string(list->id - 1) + "\"/></w:num>";
  return out + "</w:numbering>";
}

// updateFields asks the reading program to refresh fields on opening, which replaces the
// provisional page numbers and table of contents.
std::string settings_xml() {
  return std::string(kDeclaration) + "<w:settings" + kNamespaces +
         "><w:defaultTabStop w:val=\"708\"/><w:characterSpacingControl w:val=\"doNotCompress\"/>"
         "<w:updateFields w:val=\"true\"/><w:compat><w:compatSetting w:name=\"compatibilityMode\" "
         "w:uri=\"http://schemas.microsoft.com/office/word\" w:val=\"15\"/></w:compat></w:settings>";
}

// Keyed by media number, so a picture that occurs in several places is packed once and the files
// come out in ascending order. The pointers borrow from the document.
void collect_pictures(const model::BlockList& list, std::map<int, const model::Picture*>& out) {
  std::vector<const Paragraph*> paragraphs;
  model::collect_paragraphs(list, paragraphs);
  for (const Paragraph* p : paragraphs)
    for (const Item& item : p->items)
      if (item.kind == Item::Image && !item.picture->horizontal_line) out[item.picture->media_number] = item.picture.get();
}

// A visible top or bottom border counts as content, so a header consisting of nothing but a ruled
// line is still written.
bool story_has_content(const model::BlockList& list) {
  std::vector<const Paragraph*> paragraphs;
  model::collect_paragraphs(list, paragraphs);
  for (const Paragraph* p : paragraphs)
    if (p->has_content() || p->properties.top.visible || p->properties.bottom.visible) return true;
  return false;
}

// Builds a zip archive in memory.
class ZipBuilder {
 public:
  ZipBuilder() {
    zip_error_init(&error);
    // An empty buffer source that grows as the archive is written into it.
    source = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!source) throw ComError(kErrorFail, "zip buffer");
    // Closing the archive gives up one reference to the source; this extra one keeps the buffer
    // alive for finish() to read.
    zip_source_keep(source);
    archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
    if (!archive) {
      zip_source_free(source);
      throw ComError(kErrorFail, "zip archive");
    }
  }
  ~ZipBuilder() {
    // The archive is still set when finish() was not reached or failed to close it. Discarding
    // drops the pending changes and the archive's reference to the source; the next line releases
    // the kept one.
    if (archive) zip_discard(archive);
    if (source) zip_source_free(source);
    zip_error_fini(&error);
  }
  void add(const std::string& name, std::string bytes, bool compress = true) {
    // libzip reads a member's bytes at zip_close, not here, so they have to live as long as the
    // builder. The final 0 in the call below tells it not to free them.
    contents.push_back(std::move(bytes));
    const std::string& kept = contents.back();
    zip_source_t* member = zip_source_buffer(archive, kept.data(), kept.size(), 0);
    if (!member) throw ComError(kErrorFail, "zip member");
    // Once added, the member source belongs to the archive, so it is freed by hand only on
    // failure.
    const zip_int64_t index = zip_file_add(archive, name.c_str(), member, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(member);
      throw ComError(kErrorFail, "zip member " + name);
    }
    // Pictures are passed with compress off and stored as they are.
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), 315532800, 0);  // 1980-01-01: same bytes each time
  }
  // Can succeed once per builder, after the last add(): closing writes the archive into the
  // source, which is then reopened and read back.
  std::string finish() {
    if (zip_close(archive) != 0) throw ComError(kErrorFail, "zip close");
    // zip_close has released the archive, so the destructor must not discard it again.
    archive = nullptr;
    if (zip_source_open(source) != 0) throw ComError(kErrorFail, "zip read");
    zip_source_seek(source, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(source);
    zip_source_seek(source, 0, SEEK_SET);
    // A failed tell gives a negative size; clamping it keeps the cast from asking for an enormous
    // string.
    std::string bytes(static_cast<std::size_t>(std::max<zip_int64_t>(size, 0)), '\0');
    const zip_int64_t read = zip_source_read(source, bytes.data(), bytes.size());
    zip_source_close(source);
    if (read != size) throw ComError(kErrorFail, "zip read");
    return bytes;
  }

 private:
  zip_error_t error;
  zip_source_t* source = nullptr;
  zip_t* archive = nullptr;
  // A deque leaves its elements in place on push_back. In a vector, a reallocation would move
  // short strings and leave libzip with dangling pointers.
  std::deque<std::string> contents;
};

}  // namespace

// The order of steps matters. Headers and footers come first because the section properties at the
// end of the body name their relationship ids; the body follows and adds its pictures; only then
// is the document's relationship list complete enough to write.
std::string write_docx_package(const model::Document& document) {
  int drawing_id = 0;
  ZipBuilder zip;
  std::vector<std::pair<std::string, std::string>> overrides;  // part name, content type
  const std::string main_type = "application/vnd.openxmlformats-officedocument.wordprocessingml.";

  // The fixed ids must equal the positions in the list, because later ids are taken from its size.
  // Numbering therefore has to be third, and the first header becomes rId4 with lists and rId3
  // without.
  std::vector<Relationship> document_relationships = {
      {"rId1", std::string(kRelationshipType) + "styles", "styles.xml"},
      {"rId2", std::string(kRelationshipType) + "settings", "settings.xml"},
  };
  if (!document.lists.empty())
    document_relationships.push_back({"rId3", std::string(kRelationshipType) + "numbering", "numbering.xml"});

  // Headers and footers: the pages after the first, and empty ones for the first page.
  struct Story {
    const model::BlockList* list;
    const char* reference;  // headerReference / footerReference
    const char* kind;       // default / first
    const char* root;       // hdr / ftr
    std::string file;
  };
  std::vector<Story> stories;
  if (story_has_content(document.header)) stories.push_back({&document.header, "header", "default", "hdr", "header1.xml"});
  if (story_has_content(document.footer)) stories.push_back({&document.footer, "footer", "default", "ftr", "footer1.xml"});
  // These are added without a content check, so an empty one still gets its part.
  if (document.different_first_page) {
    stories.push_back({&document.first_header, "header", "first", "hdr", "header2.xml"});
    stories.push_back({&document.first_footer, "footer", "first", "ftr", "footer2.xml"});
  }
  std::string references;
  for (const Story& story : stories) {
    // Fresh for each story, as every header or footer has its own .rels file with ids starting at
    // rId1; the drawing counter is carried on.
    std::vector<Relationship> relationships;
    std::map<int, std::string> media;
    PartWriter part{&relationships, &drawing_id, &media, &document};
    const std::string xml = std::string(kDeclaration) + "<w:" + story.root + kNamespaces + ">" +
                            blocks_xml(part, *story.list) + "</w:" + story.root + ">";
    zip.add("word/" + story.file, xml);
    // The name has to be the part's file name plus ".rels" in the _rels folder beside it, which is
    // how readers find it. A story without pictures needs none.
    if (!relationships.empty()) zip.add("word/_rels/" + story.file + ".rels", relationships_xml(relationships));
    const std::string id = "rId" + std::to_string(document_relationships.size() + 1);
    document_relationships.push_back({id, std::string(kRelationshipType) + story.reference, story.file});
    // Type "first" applies to the first page when titlePg is set, "default" to the others.
    references += std::string("<w:") + story.reference + "Reference w:type=\"" + story.kind + "\" r:id=\"" + id + "\"/>";
    // The comparison goes through std::string to compare the text and not the pointers.
    overrides.push_back({"/word/" + story.file, main_type + (story.root == std::string("hdr") ? "header+xml" : "footer+xml")});
  }

  std::map<int, std::string> media;
  PartWriter part{&document_relationships, &drawing_id, &media, &document};
  std::string body = blocks_xml(part, document.body);
  // The section properties must be the body's last child, with the references ahead of the page
  // size. A4 comes out as 11906 by 16838 twips; the header and footer distances of 708 are 35.4
  // points.
  body += "<w:sectPr>" + references + "<w:pgSz w:w=\"" + twips(document.page_width) + "\" w:h=\"" +
          twips(document.page_height) + "\"/><w:pgMar w:top=\"" + twips(document.top_margin) + "\" w:right=\"" +
          twips(document.right_margin) + "\" w:bottom=\"" + twips(document.bottom_margin) + "\" w:left=\"" +
          twips(document.left_margin) + "\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/>" +
          (document.different_first_page ? "<w:titlePg/>" : "") + "</w:sectPr>";
  zip.add("word/document.xml", std::string(kDeclaration) + "<w:document" + kNamespaces + "><w:body>" + body +
                                   "</w:body></w:document>");
  zip.add("word/_rels/document.xml.rels", relationships_xml(document_relationships));
  zip.add("word/styles.xml", styles_xml());
  zip.add("word/settings.xml", settings_xml());
  if (!document.lists.empty()) zip.add("word/numbering.xml", numbering_xml(document));

  std::map<int, const model::Picture*> pictures;
  for (const model::BlockList* list : {&document.body, &document.header, &document.footer})
    collect_pictures(*list, pictures);
  // The name must match the target built in relationship_for, which is relative to the word
  // folder.
  for (const auto& [number, picture] : pictures)
    zip.add("word/media/image" + std::to_string(number) + "." + picture->extension, picture->bytes, false);

  // Defaults assign a type by file extension, so a picture's extension has to be one of the four
  // listed here. Parts that are more than plain XML need an override with their absolute name.
  std::string types = std::string(kDeclaration) +
                      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                      "<Default Extension=\"png\" ContentType=\"image/png\"/>"
                      "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
                      "<Default Extension=\"gif\" ContentType=\"image/gif\"/>"
                      "<Default Extension=\"bmp\" ContentType=\"image/bmp\"/>"
                      "<Override PartName=\"/word/document.xml\" ContentType=\"" + main_type + "document.main+xml\"/>"
                      "<Override PartName=\"/word/styles.xml\" ContentType=\"" + main_type + "styles+xml\"/>"
                      "<Override PartName=\"/word/settings.xml\" ContentType=\"" + main_type + "settings+xml\"/>";
  if (!document.lists.empty())
    types += "<Override PartName=\"/word/numbering.xml\" ContentType=\"" + main_type + "numbering+xml\"/>";
  // Filled while the stories were written, so the content types have to be composed after that
  // loop.
  for (const auto& [name, type] : overrides) types += "<Override PartName=\"" + name + "\" ContentType=\"" + type + "\"/>";
  types += "</Types>";
  zip.add("[Content_Types].xml", types);
  // The entry point of the package: a reader follows this relationship to the main document, here
  // relative to the package root.
  zip.add("_rels/.rels", relationships_xml({{"rId1", std::string(kRelationshipType) + "officeDocument", "word/document.xml"}}));
  return zip.finish();
}

void save_docx(const model::Document& document, const fs::path& path) {
  // The package is complete in memory before the file is touched, so a failure while building it
  // leaves an existing document as it was.
  const std::string bytes = write_docx_package(document);
  const KestUtil::ReplaceResult result = KestUtil::write_file_replacing(path, bytes);
  if (!result) throw ComError(kErrorFail, "the document could not be saved: " + path.string());
}

}  // namespace quorlitex::word
