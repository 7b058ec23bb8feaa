// Reading and writing the voltages of nets and net groups in the English and German locales.

#include <gtest/gtest.h>

#include <QLocale>

#include <climits>

#include "QuorlitexCore/src/Meta/NetVoltageText.h"
#include "electrics/src/Entities/ElectricEntity.h"

namespace {

// The default locale as the options set it, for one test.
struct NetVoltageLocale {
  // The default locale belongs to the whole process, so the old one is kept here and put back by
  // the destructor, even when a test returns early.
  QLocale previous;
  explicit NetVoltageLocale(QLocale::Language language, QLocale::Territory territory) {
    QLocale locale(language, territory);
    // Refusing group separators makes "1,5" an error in English; otherwise the comma could be
    // taken as a separator and the text read as 15.
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    QLocale::setDefault(locale);
  }
  ~NetVoltageLocale() { QLocale::setDefault(previous); }
};

// Expected results are in hundredths of a volt: "12" gives 1200 and "1.5 kV" gives 150000.
struct ParseCase {
  const char* text;
  int english;
  int german;
};

// Empty text means no voltage and yields the largest int, while text that is refused yields the
// smallest, so callers can tell the two apart.
constexpr int kUnset = INT_MAX;
constexpr int kInvalid = INT_MIN;

// Both readers follow the same rules.
const ParseCase kParseCases[] = {
    {"", kUnset, kUnset},
    {"12", 1200, 1200},
    {"12 v", 1200, 1200},
    {"12V", 1200, 1200},
    {"12 \t V ", 1200, 1200},
    {"-5", -500, -500},
    {"0", 0, 0},
    {"1.5 kV", 150000, kInvalid},  // '.' is no decimal point in German
    {"1,5 kV", kInvalid, 150000},  // group separators are refused
    {"1.5 kv", 150000, kInvalid},
    {"5 kV", 500000, 500000},
    {"0,5", kInvalid, 50},
    {"0.5", 50, kInvalid},
    {"1234.56", 123400, kInvalid},  // above 1000 V whole volts
    {"1000", 100000, 100000},       // 1000.00 V itself keeps its hundredths
    {"1000.5", 100000, kInvalid},
    {"999.5", 99950, kInvalid},
    {"12.345", 1234, kInvalid},  // truncated toward zero
    {"-12.345", -1234, kInvalid},
    {"-2000.5", -200050, kInvalid},  // negative results keep their hundredths
    {"999999", 99999900, 99999900},
    {"-999999", -99999900, -99999900},
    {"1000000", kInvalid, kInvalid},
    {"-1000000", kInvalid, kInvalid},
    {"999999 kV", kInvalid, kInvalid},  // beyond the stored range
    {"999 kV", 99900000, 99900000},
    {"1000 kV", kInvalid, kInvalid},
    {"abc", kInvalid, kInvalid},
    {" 12", kInvalid, kInvalid},  // leading space: no number
    {"-", kInvalid, kInvalid},
    {"V", kInvalid, kInvalid},
    {"1-2", kInvalid, kInvalid},
    // Unknown units are refused, so the cell keeps its stored value.
    {"2 mV", kInvalid, kInvalid},
    {"12 mV", kInvalid, kInvalid},
    {"230 VAC", kInvalid, kInvalid},
    {"5V5", kInvalid, kInvalid},
    {"12 \xC3\xBC", kInvalid, kInvalid},
};

// The limit applies to the value in volts, after the unit: "999 kV" passes, but "1000 kV" is
// refused just like "1000000". Above 1000 V the hundredths are cut, so 1234.56 becomes 123400.
TEST(NetVoltageText, ParseInEnglishAndGerman) {
  for (const bool german : {false, true}) {
    // Made anew in each pass, so the previous default is back before the other language is set.
    const NetVoltageLocale locale(german ? QLocale::German : QLocale::English,
                                  german ? QLocale::Germany : QLocale::UnitedStates);
    for (const ParseCase& c : kParseCases) {
      const int expected = german ? c.german : c.english;
      EXPECT_EQ(quorlitex::ParseVoltage(c.text), expected) << "'" << c.text << "' german " << german;
      EXPECT_EQ(quorlitex::ParseGroupVoltage(c.text), expected) << "'" << c.text << "' german " << german;
    }
  }
}

// Below 1000 the number is shown in V with six significant digits. From 1000 on it is rounded to
// whole volts first and then shown in kV, so 12345.6789 becomes 12346 and then 12.346. The unit
// follows the value before rounding, which is why 999.9999 reads "1000 V" and not "1 kV". Negative
// values choose their unit by size, and negative zero loses its sign.
TEST(NetVoltageText, FormatInEnglishAndGerman) {
  struct Case {
    double volts;
    const char* english;
    const char* german;
  };
  const Case cases[] = {
      {0.0, "0 V", "0 V"},
      {-0.0, "0 V", "0 V"},
      {230.0, "230 V", "230 V"},
      {-12.5, "-12.5 V", "-12,5 V"},
      {1500.0, "1.5 kV", "1,5 kV"},
      {-1500.0, "-1.5 kV", "-1,5 kV"},
      {12345.6789, "12.346 kV", "12,346 kV"},
      {0.001, "0.001 V", "0,001 V"},
      {999.9999, "1000 V", "1000 V"},  // six significant digits, still below 1000
      {1000.0, "1 kV", "1 kV"},
      {1000.4, "1 kV", "1 kV"},
      {1000.5, "1.001 kV", "1,001 kV"},  // halves away from zero
      {1234567.0, "1234.57 kV", "1234,57 kV"},
      {400.0, "400 V", "400 V"},
  };
  for (const bool german : {false, true}) {
    const NetVoltageLocale locale(german ? QLocale::German : QLocale::English,
                                  german ? QLocale::Germany : QLocale::UnitedStates);
    for (const Case& c : cases)
      EXPECT_EQ(quorlitex::FormatNetVoltage(c.volts), QString(german ? c.german : c.english))
          << c.volts << " german " << german;
  }
}

TEST(NetVoltageText, GroupVoltageTexts) {
  const NetVoltageLocale locale(QLocale::English, QLocale::UnitedStates);
  // Raw values are hundredths of a volt, so -1250 is -12.5 V and 1 is 0.01 V. The unset value
  // gives empty text, which the reader turns back into unset.
  const std::pair<int, const char*> cases[] = {
      {kUnset, ""}, {0, "0 V"}, {23000, "230 V"}, {-1250, "-12.5 V"}, {150000, "1.5 kV"}, {1, "0.01 V"}};
  for (const auto& [raw, text] : cases) EXPECT_EQ(quorlitex::FormatGroupVoltage(raw), QString(text)) << raw;
  // Typed text read back and written again.
  EXPECT_EQ(quorlitex::FormatGroupVoltage(quorlitex::ParseGroupVoltage("230")), QString("230 V"));
  EXPECT_EQ(quorlitex::ParseGroupVoltage("230"), 23000);
}

TEST(NetVoltageText, DescribeGroupsByVoltageType) {
  const NetVoltageLocale locale(QLocale::English, QLocale::UnitedStates);
  // Types 0 and 1 are DC and AC, 2 is none and 3 is nominal. DC shows one value, AC puts the
  // minimum before it if there is one, and nominal shows three values with "-" for a gap, unless
  // the middle one is the only one set.
  struct Case {
    const char* what;
    int type;
    int min;
    int max;
    int rated;
    const char* text;
  };
  // An unset `max` gives "-" whatever else is set. Only the low byte of the type counts, so 0x101
  // is handled as 1.
  const Case cases[] = {
      {"maximum unset", 0, 1000, kUnset, 2000, "-"},
      {"maximum unset, nominal", 3, 1000, kUnset, 2000, "-"},
      {"none", 2, 1000, 2000, 3000, "-"},
      {"DC", 0, 1000, 2000, 3000, "20 V"},
      {"AC without minimum", 1, kUnset, 2000, 3000, "20 V"},
      {"AC", 1, 1000, 2000, 3000, "10 V / 20 V"},
      {"nominal, only maximum", 3, kUnset, 2000, kUnset, "20 V"},
      {"nominal without rated", 3, 1000, 2000, kUnset, "10 V / 20 V / -"},
      {"nominal without minimum", 3, kUnset, 2000, 3000, "- / 20 V / 30 V"},
      {"nominal", 3, 1000, 150000, 300000, "10 V / 1.5 kV / 3 kV"},
      {"unknown type", 4, 1000, 2000, 3000, "-"},
      {"only the low byte counts", 0x100 | 1, 1000, 2000, 3000, "10 V / 20 V"},
      {"high bits of none", 0x200 | 2, 1000, 2000, 3000, "-"},
  };
  for (const Case& c : cases) {
    KestElectrics::NetGroup group(L"G");
    group.set_min_voltage_raw(c.min);
    // The table's `max` column goes into the group's rated field and its `rated` column into the
    // maximum field. In the nominal row 150000 therefore appears in the middle as 1.5 kV and
    // 300000 at the end as 3 kV.
    group.set_rated_voltage_raw(c.max);  // the single value
    group.set_max_voltage_raw(c.rated);  // the upper bound
    EXPECT_EQ(quorlitex::DescribeElectricEntity(c.type, group), QString(c.text)) << c.what;
  }
}

}  // namespace
