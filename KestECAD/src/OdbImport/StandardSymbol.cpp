/*
 * Decides by regular expressions whether a symbol name follows one of the ODB++ standard forms.
 * Small pattern pieces for numbers, separators and options are joined into one pattern per form,
 * and these are compiled into two lists on first use. A name is tried against the supported list
 * first, then against the unsupported one, where a match throws; a name that matches neither is
 * reported as not standard.
 */
#include "KestECAD/src/OdbImport/StandardSymbol.h"

#include <regex>
#include <vector>

#include "KestECAD/src/OdbImport/OdbImportExceptionRelease.h"

namespace KestECAD {

namespace {

// Accepts 10, 0.25 and .5, but no sign and no trailing point as in 5.
const std::wstring sym_num = L"(\\d*\\.?\\d+)";
const std::wstring sym_posint = L"([1-9]\\d*)";
const std::wstring sym_int = L"(\\d+)";
const std::wstring sym_x = L"(?:x)";
const std::wstring sym_xr = L"(?:xr)";
const std::wstring sym_xc = L"(?:xc)";
// The corner digits are optional but must ascend: x13 matches, x31 does not. The whole group may
// be absent.
const std::wstring sym_corners = L"(?:(?:x)(1?2?3?4?))?";
const std::wstring sym_xra = L"(?:xra)";
const std::wstring sym_xro = L"(?:xro)";
const std::wstring sym_rs = L"(r|s)";
const std::wstring sym_xrs = L"(?:x)(r|s)";
const std::wstring sym_hole = L"(p4|n|v)";

std::wstring sym_prefix(const wchar_t* family) { return L"^(?:" + std::wstring(family) + L")"; }
// Marker and number come or go together: with xra as the marker, xra5 matches and a bare xra does
// not.
std::wstring sym_optional(const std::wstring& marker) { return L"(?:" + marker + sym_num + L")?"; }

struct SymbolFamilies {
  std::vector<std::wregex> supported;
  std::vector<std::wregex> unsupported;
};

// The static is built once, on the first call, so the cost of compiling the patterns is not paid
// per name. It reads the pattern strings above, so it must not be called before this file's
// globals are initialised.
const SymbolFamilies& symbol_families() {
  static const SymbolFamilies families = [] {
    const auto flags = std::regex::ECMAScript | std::regex::icase | std::regex::optimize;
    const std::wstring n = sym_num, x = sym_x;
    const std::wstring nxn = n + x + n, nxnxn = nxn + x + n;
    // Five numbers, the fourth a whole number without leading zero: thr60x40x45x4x10 matches,
    // thr60x40x45x0x10 does not.
    const std::wstring thermal = nxnxn + x + sym_posint + x + n;
    const std::wstring rounded = sym_xr + n + sym_corners;
    const std::vector<std::wstring> supported = {
        sym_prefix(L"r") + n,
        sym_prefix(L"s") + n,
        sym_prefix(L"rect") + nxn,
        sym_prefix(L"rect") + nxn + rounded,
        sym_prefix(L"rect") + nxn + sym_xc + n + sym_corners,
        sym_prefix(L"oval") + nxn,
        sym_prefix(L"di") + nxn,
        sym_prefix(L"oct") + nxnxn,
        sym_prefix(L"donut_r") + nxn,
        sym_prefix(L"donut_s") + nxn,
        sym_prefix(L"donut_sr") + nxn,
        sym_prefix(L"donut_s") + nxn + rounded,
        sym_prefix(L"donut_rc") + nxnxn,
        sym_prefix(L"donut_rc") + nxnxn + rounded,
        sym_prefix(L"donut_o") + nxnxn,
        sym_prefix(L"hex_l") + nxnxn,
        sym_prefix(L"hex_s") + nxnxn,
        sym_prefix(L"bfr") + n,
        sym_prefix(L"bfs") + n,
        sym_prefix(L"tri") + nxn,
        sym_prefix(L"oval_h") + nxn,
        sym_prefix(L"thr") + thermal,
        sym_prefix(L"ths") + thermal,
        sym_prefix(L"s_ths") + thermal,
        sym_prefix(L"s_tho") + nxn + x + sym_int + x + sym_posint + x + n,
        sym_prefix(L"s_thr") + thermal,
        sym_prefix(L"sr_ths") + thermal,
    };
    const std::wstring xra = sym_optional(sym_xra), xro = sym_optional(sym_xro);
    const std::vector<std::wstring> unsupported = {
        sym_prefix(L"rc_ths") + thermal + x + n,
        sym_prefix(L"rc_tho") + thermal + x + n,
        sym_prefix(L"s_ths") + thermal + rounded,
        sym_prefix(L"rc_ths") + thermal + x + n + rounded,
        sym_prefix(L"o_ths") + thermal + x + n,
        sym_prefix(L"oblong_ths") + thermal + x + n + sym_xrs,
        sym_prefix(L"hplate") + nxnxn + xra + xro,
        sym_prefix(L"rhplate") + nxnxn + xra + xro,
        sym_prefix(L"fhplate") + nxnxn + x + n + xra + xro,
        sym_prefix(L"radhplate") + nxnxn + xra,
        sym_prefix(L"dshape") + nxnxn + xra,
        sym_prefix(L"cross") + nxnxn + x + nxnxn + x + sym_rs + xra,
        sym_prefix(L"dogbone") + nxnxn + x + nxn + x + sym_rs + xra,
        sym_prefix(L"dpack") + nxnxn + x + n + x + sym_posint + x + sym_posint + xra,
        sym_prefix(L"el") + nxn,
        sym_prefix(L"moire") + nxnxn + x + nxnxn,
        sym_prefix(L"hole") + n + x + sym_hole + x + nxn,
    };
    SymbolFamilies built;
    for (const auto& p : supported) built.supported.emplace_back(p + L"$", flags);
    for (const auto& p : unsupported) built.unsupported.emplace_back(p + L"$", flags);
    // A fixed word without any dimensions, so it is added apart from the composed patterns.
    built.unsupported.emplace_back(L"^(?:ext)$", flags);
    return built;
  }();
  return families;
}

}  // namespace

bool match_symbol_pattern(const std::wstring& name, const std::wstring& pattern) {
  return std::regex_match(name, std::wregex(pattern, std::regex::ECMAScript | std::regex::icase));
}

// The whole name must match, ignoring case, so R10 is standard while r10a is not. Some prefixes,
// such as s_ths, stand in both lists; there the parts after the prefix decide, and an added xr
// part makes the name throw.
bool is_standard_symbol(const std::wstring& name) {
  const auto& families = symbol_families();
  for (const auto& re : families.supported)
    if (std::regex_match(name, re)) return true;
  for (const auto& re : families.unsupported)
    if (std::regex_match(name, re)) throw OdbImportExceptionRelease(KEST_ODB_SITE);
  return false;
}

}  // namespace KestECAD
