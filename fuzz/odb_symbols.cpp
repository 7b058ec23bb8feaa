// Pad symbols of the board import: a symbol name, optionally followed by a small table of
// user symbols, turned into outlines by the import state.
//
// Input: the first byte's lowest bit is the symbol's inch flag; the rest is text (Latin-1),
// one line each: the symbol name, then up to four user symbols written "name=pad,pad,...",
// each pad naming a symbol (at most four pads per user symbol).
//
// Checks: the status is 0 or the line of a symbol record; every outline has one element
// index per point, each naming an element, and finite coordinates; no user symbol stays
// marked as being expanded. Outlines that cross themselves are counted, not refused (the
// clean-up drops them).

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "QuorlitexGUI/src/Standalone/GUI/odbimport/ODBInternal.h"
#include "QuorlitexGUI/src/Standalone/GUI/odbimport/OutlineCleanup.h"
#include "foundation/logging/Logger.h"
#include "fuzz/FuzzSupport.h"

using QuorlitexFuzz::require;

namespace {

constexpr int kNameLine = 1;
constexpr std::size_t kMostUserSymbols = 4;
constexpr std::size_t kMostPads = 4;

std::size_t crossing_outlines = 0;

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

QString latin1(const std::string& text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

// Line numbers of the user symbols' records: 100 * (table row + 1) + pad.
quorlitex::FeaturesFile user_symbol(const std::vector<std::string>& pads, int row, bool inch) {
  quorlitex::FeaturesFile file;
  file.inch = inch;
  for (std::size_t i = 0; i < pads.size() && i < kMostPads; ++i) {
    const int number = static_cast<int>(i);
    const int line = 100 * (row + 1) + number;
    file.symbols[number] = quorlitex::SymbolReference{line, number, latin1(pads[i]), inch};
    auto pad = std::make_shared<quorlitex::FeaturesPad>();
    pad->line = line + 50;
    pad->symbol = number;
    pad->positive = (i % 2) == 0;
    pad->rotation = 0.5 * static_cast<double>(i);
    pad->mirror = (i % 2) == 1;
    file.features.push_back(pad);
  }
  return file;
}

bool known_line(int status) {
  if (status == 0 || status == kNameLine) return true;
  const int row = status / 100 - 1;
  const int pad = status % 100;
  return row >= 0 && row < static_cast<int>(kMostUserSymbols) && (pad < static_cast<int>(kMostPads) ||
                                                                    (pad >= 50 && pad < 50 + static_cast<int>(kMostPads)));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  KestUtil::set_logger(std::make_unique<KestUtil::NullLogger>());
  std::atexit([] { std::fprintf(stderr, "odb_symbols: %zu outlines crossed themselves\n", crossing_outlines); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool inch = (data[0] & 1) != 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<std::string> lines = split(text, '\n');

  quorlitex::ODBInternal state(nullptr, nullptr);
  for (std::size_t i = 1; i < lines.size() && i <= kMostUserSymbols; ++i) {
    const std::size_t equals = lines[i].find('=');
    if (equals == std::string::npos) continue;
    state.symbols[latin1(lines[i].substr(0, equals))] =
        user_symbol(split(lines[i].substr(equals + 1), ','), static_cast<int>(i - 1), inch);
  }

  const quorlitex::SymbolReference ref{kNameLine, 0, latin1(lines.front()), inch};
  quorlitex::FeatureStatus status;
  bool symbol_units = false;
  KestECAD::OutlineList outlines;
  KestECAD::ElementList elements;
  state.parse_standard_symbol(status, ref, symbol_units, outlines, elements);

  require(status.value() != quorlitex::FeatureStatus::unset, "the status is set");
  require(known_line(status.value()), "the status is 0 or the line of a symbol record");
  require(state.expanding_symbols.empty(), "no user symbol stays marked as expanding");
  for (const KestECAD::Outline& outline : outlines) {
    require(outline.points.size() == outline.element_indices.size(), "one element index per point");
    for (std::size_t i = 0; i < outline.points.size(); ++i) {
      require(std::isfinite(outline.points[i].x) && std::isfinite(outline.points[i].y), "finite coordinates");
      const std::int64_t index = outline.element_indices[i];
      require(i == 0 ? index == -1 : index >= 0, "only the first point has no element");
      require(index < static_cast<std::int64_t>(elements.size()), "element indices name elements");
    }
    if (!quorlitex::is_simple_outline(outline)) ++crossing_outlines;
  }
  for (const KestECAD::ContourElement& element : elements) {
    require(std::isfinite(element.origin.x) && std::isfinite(element.origin.y) && std::isfinite(element.radius),
            "finite element centres and radii");
  }
  return 0;
}
