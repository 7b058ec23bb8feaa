// Standard symbol names: supported families, refused families and user names.

#include <gtest/gtest.h>

#include "KestECAD/src/OdbImport/StandardSymbol.h"
#include "KestECAD/tests/OdbSupport/OdbJobWriter.h"

using namespace KestECAD;
using namespace KestECADTest;

// Names are classified in three ways: is_standard_symbol returns true for a standard shape,
// returns false for a name left to user symbols, and throws for a shape that is recognised but not
// supported. The table checks all three, and a refusal must carry neither file nor line. The other
// tests cover the pattern matcher beneath and very long names.
TEST(OdbStandardSymbolTest, NameTable) {
  enum Expect { Standard, NotStandard, Refused };
  // Near misses sit beside valid names. In the rect rows, corner lists 13 and 1234 pass while 5
  // and 31 fail, so corners are digits from 1 to 4 in rising order. A trailing no-break space is
  // not trimmed away.
  const std::pair<std::wstring, Expect> cases[] = {
      {L"r10", Standard}, {L"R10", Standard}, {L"r.5", Standard}, {L"r10.25", Standard},
      {L"r10.", NotStandard}, {L"r-1", NotStandard}, {L"s3", Standard},
      {L"rect20x10", Standard}, {L"rect20x10xr2", Standard}, {L"rect20x10xr2x13", Standard},
      {L"rect20x10xc1x1234", Standard}, {L"rect20x10xr2x5", NotStandard},
      {L"rect20x10xr2x31", NotStandard}, {L"oval4x2", Standard}, {L"di4x2", Standard},
      {L"oct10x10x2", Standard}, {L"donut_r10x5", Standard}, {L"donut_sr10x5", Standard},
      {L"donut_s10x5xr1x24", Standard}, {L"donut_rc10x5x1xr1", Standard},
      {L"donut_o10x5x1", Standard}, {L"hex_l10x5x1", Standard}, {L"hex_s10x5x1", Standard},
      {L"bfr5", Standard}, {L"bfs5", Standard}, {L"tri4x3", Standard}, {L"oval_h4x3", Standard},
      {L"thr10x8x45x4x1", Standard}, {L"thr10x8x45x0x1", NotStandard},
      {L"ths10x8x45x4x1", Standard}, {L"s_ths10x8x45x4x1", Standard},
      {L"s_tho10x8x45x4x1", Standard}, {L"s_tho10x8x45.5x4x1", NotStandard},
      {L"s_thr10x8x45x4x1", Standard}, {L"sr_ths10x8x45x4x1", Standard},
      {L"rc_ths10x8x45x4x1x2", Refused}, {L"rc_tho10x8x45x4x1x2", Refused},
      {L"s_ths10x8x45x4x1xr1x1", Refused}, {L"rc_ths10x8x45x4x1x2xr1", Refused},
      {L"o_ths10x8x45x4x1x2", Refused}, {L"oblong_ths10x8x45x4x1x2xr", Refused},
      {L"hplate1x2x3", Refused}, {L"rhplate1x2x3xra1xro2", Refused},
      {L"fhplate1x2x3x4xro2", Refused}, {L"radhplate1x2x3xra4", Refused},
      {L"dshape1x2x3", Refused}, {L"cross1x2x3x4x5x6xs", Refused},
      {L"dogbone1x2x3x4x5xr", Refused}, {L"dpack1x2x3x4x5x6", Refused},
      {L"moire1x2x3x4x5x6", Refused}, {L"el5x3", Refused}, {L"ext", Refused}, {L"EXT", Refused},
      {L"ext1", NotStandard}, {L"hole10xpx1x1", NotStandard}, {L"hole10xp4x1x1", Refused},
      {L"hole10xnx1x1", Refused}, {L"pad_smd_01", NotStandard}, {L"", NotStandard},
      {L"r10\u00A0", NotStandard},
  };
  for (const auto& entry : cases) {
    const std::wstring& name = entry.first;
    const Expect expect = entry.second;
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    bool result = false;
    // The answer is captured by reference because odb_failure_of hands back only the failure. If
    // the call throws, result stays false and is not looked at.
    const auto failure = odb_failure_of([&] { result = is_standard_symbol(name); });
    if (expect == Refused) {
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->line, 0);
      EXPECT_TRUE(failure->file.empty());
    } else {
      ASSERT_FALSE(failure);
      EXPECT_EQ(result, expect == Standard);
    }
  }
}

TEST(OdbStandardSymbolTest, PatternMatchIsWholeAndCaseBlind) {
  EXPECT_TRUE(match_symbol_pattern(L"RECT1x2", L"rect\\d+x\\d+"));
  EXPECT_FALSE(match_symbol_pattern(L"rect1x2a", L"rect\\d+x\\d+"));
}

// A name as long as a line record can hold is matched without trouble.
TEST(OdbStandardSymbolTest, LongNames) {
  EXPECT_TRUE(is_standard_symbol(L"r" + std::wstring(1399, L'7')));
  // The second number is missing, so the mismatch shows only after all 1390 digits have been read.
  EXPECT_FALSE(is_standard_symbol(L"rect" + std::wstring(1390, L'1') + L"x"));
  EXPECT_FALSE(is_standard_symbol(std::wstring(1400, L'x')));
}
