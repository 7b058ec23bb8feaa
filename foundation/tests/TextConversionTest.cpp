/*
 * Checks that UTF-8 text survives the trip to wide text and back: ten bytes become five UTF-16
 * units, the emoji taking two.
 */
#include "foundation/text/TextUtils.h"

#include <gtest/gtest.h>

using namespace KestUtil;

TEST(TextConversion, RoundTripsBmpAndSupplementaryCharacters) {
  const std::string utf8 = "A\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";  // A ä € 😀
  const std::wstring wide = utf8_to_wide(utf8);
  ASSERT_EQ(wide.size(), 5u);  // the emoji is a surrogate pair
  EXPECT_EQ(wide[3], static_cast<wchar_t>(0xD83D));
  EXPECT_EQ(wide[4], static_cast<wchar_t>(0xDE00));
  EXPECT_EQ(wide_to_utf8(wide), utf8);
}
