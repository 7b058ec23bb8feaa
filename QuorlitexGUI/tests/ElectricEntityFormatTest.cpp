// Voltage texts and the voltage kind code, icon and text of electric entities.

#include <gtest/gtest.h>

#include <QIcon>
#include <QLocale>

#include <cmath>
#include <limits>

#include "QuorlitexGUI/src/Standalone/GUI/analysis/ElectricEntityFormat.h"
#include "QuorlitexGUI/src/Standalone/GUI/qt/QtResources.h"
#include "electrics/src/Entities/ElectricEntity.h"

namespace quorlitex {
namespace {

// An entity with a chosen type flag and permanent-voltage answer.
class KindProbeEntity final : public KestElectrics::ElectricEntity {
 public:
  // Hands the raw flag to the base class, so a test can try combinations of bits directly.
  KindProbeEntity(std::uint8_t flag, bool permanent) : ElectricEntity(flag), m_permanent(permanent) {}
  KestElectrics::ElectricEntityId evaluation_id() const override { return id(); }
  const std::wstring& name() const override { return m_name; }
  std::optional<KestUtil::Color> color() const override { return std::nullopt; }
  // All three voltages are 0, so the kinds expected below can come only from the flag and the
  // permanent answer.
  double min_voltage() const override { return 0.0; }
  double rated_voltage() const override { return 0.0; }
  double max_voltage() const override { return 0.0; }
  bool is_permanent_voltage() const override { return m_permanent; }

 private:
  bool m_permanent;
  // Contains a letter outside ASCII, so the name check at the end also covers the conversion to
  // QString.
  std::wstring m_name = L"N\u00e4tz 1";
};

struct KindFormatLocale {
  // A default-constructed QLocale is a copy of the current default, so this member saves it before
  // the constructor body replaces it. The destructor puts it back, even when an ASSERT leaves the
  // test early.
  QLocale previous;
  explicit KindFormatLocale(QLocale::Language language, QLocale::Territory territory) {
    QLocale locale(language, territory);
    // Set before setDefault(), which takes a copy. Without it 1234.57 would appear as "1,234.57"
    // in English.
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    QLocale::setDefault(locale);
  }
  ~KindFormatLocale() { QLocale::setDefault(previous); }
};

TEST(ElectricEntityFormat, VoltageTexts) {
  struct Case {
    double volts;
    const char* english;
    const char* german;
  };
  // From 1000 on the value is divided by 1000 and shown in kV with six significant digits: 1234567
  // gives 1234.567 and then "1234.57 kV". The sign counts in the comparison, so -2000 stays in V.
  const Case cases[] = {
      {230.0, "230 V", "230 V"},
      {1500.0, "1.5 kV", "1,5 kV"},
      {1234567.0, "1234.57 kV", "1234,57 kV"},
      {999.9999, "1000 V", "1000 V"},  // six significant digits, below the kV threshold
      {1000.0, "1 kV", "1 kV"},
      {-2000.0, "-2000 V", "-2000 V"},
      {0.0, "0 V", "0 V"},
      {12.25, "12.25 V", "12,25 V"},
  };
  for (const bool german : {false, true}) {
    const KindFormatLocale locale(german ? QLocale::German : QLocale::English,
                                  german ? QLocale::Germany : QLocale::UnitedStates);
    for (const Case& c : cases)
      EXPECT_EQ(FormatVoltage(c.volts), QString(german ? c.german : c.english)) << c.volts << " german " << german;
    // The text for NaN itself is left open; only the unit is fixed. NaN is not at or above the
    // threshold, so it must end in V.
    EXPECT_TRUE(FormatVoltage(std::numeric_limits<double>::quiet_NaN()).endsWith(" V"));
    EXPECT_FALSE(FormatVoltage(std::numeric_limits<double>::quiet_NaN()).endsWith(" kV"));
  }
}

TEST(ElectricEntityFormat, NumbersInGerman) {
  const KindFormatLocale locale(QLocale::German, QLocale::Germany);
  struct Case {
    double value;
    unsigned flags;
    const char* text;
  };
  // Flag 1 adds the unit, and the further bit in 3 cuts the digits instead of rounding: 12.3456
  // becomes "12,345 mm", while 2.0006 with flags 0 is rounded to "2,001".
  const Case cases[] = {{1.5, 0, "1,500"},       {2.0004, 0, "2,000"},   {2.0006, 0, "2,001"},
                        {12.3456, 3, "12,345 mm"}, {1234.5, 1, "1234,500 mm"}, {0.0, 0, "0,000"}};
  for (const Case& c : cases) EXPECT_EQ(FormatNumber(c.value, c.flags), QString(c.text)) << c.value;
  // Cuts after three decimals; rounding would give "2,001".
  EXPECT_EQ(FormatNumberFixed(2.0009), QString("2,000"));
}

TEST(ElectricEntityFormat, VoltageKinds) {
  const auto resources = make_qt_resources();
  struct Case {
    std::uint8_t flag;
    bool permanent;
    int kind;
    const char* icon;  // null: no icon
  };
  // With bit 1 set, bit 4 selects the floating variant and bit 2 makes no difference, so 1 acts
  // like 3 and 5 like 7. Without bit 1, bit 2 is decisive: 6 is touchable and 2 grounded. With
  // neither bit the kind is 8 and there is no icon.
  const Case cases[] = {
      {3, true, 0, "voltage_permanent"},
      {7, true, 1, "voltage_permanent_floating"},
      {3, false, 2, "voltage_potential"},
      {7, false, 3, "voltage_potential_floating"},
      {6, true, 4, "voltage_touchable"},
      {6, false, 5, "voltage_touchable"},
      {2, true, 6, "voltage_grounded"},
      {2, false, 7, "voltage_grounded"},
      {4, false, 8, nullptr},
      {4, true, 8, nullptr},
      {0, false, 8, nullptr},
      {1, false, 2, "voltage_potential"},
      {5, true, 1, "voltage_permanent_floating"},
  };
  for (const Case& c : cases) {
    const KindProbeEntity entity(c.flag, c.permanent);
    EXPECT_EQ(GetVoltageKind(entity), c.kind) << int(c.flag) << " " << c.permanent;
    const QIcon* icon = GetVoltageKindIcon(entity, *resources);
    if (c.icon == nullptr) {
      EXPECT_EQ(icon, nullptr) << int(c.flag);
    } else {
      // Compares addresses, so the function must return the icon held by the resources and not a
      // copy.
      EXPECT_EQ(icon, &resources->icon(c.icon)) << int(c.flag) << " " << c.permanent;
      EXPECT_NE(icon, &resources->icon("empty")) << c.icon;
    }
    // The text follows the permanent answer alone, so even kind 8 without an icon can have one.
    EXPECT_EQ(GetVoltageKindText(entity), c.permanent ? QString("Permanent Voltage") : QString()) << int(c.flag);
  }
  // A net group is never permanent.
  const KestElectrics::NetGroup group(L"G");
  EXPECT_EQ(GetVoltageKind(group), 2);
  EXPECT_EQ(GetVoltageKindText(group), QString());
  // The entity is a temporary that lives until the end of this statement.
  EXPECT_EQ(EntityNameToQString(KindProbeEntity(3, false)), QString::fromUtf16(u"N\u00e4tz 1"));
}

}  // namespace
}  // namespace quorlitex
