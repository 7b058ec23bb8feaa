#pragma once
// Conversion of the per-pair requirements of an old session's configuration into the
// contexts of a current configuration. Net index i means the same net in the converted
// domain's working list and in the old configuration's domain.

#include <functional>
#include <optional>
#include <regex>
#include <string>

#include "electrics/src/Entities/ElectricEntityAccess.h"
#include "electrics/src/Requirements/Context.h"
#include "electrics/src/Requirements/LegacyConfiguration.h"

namespace QuorlitexCore {
class Session;
class StandardTableList;
}  // namespace QuorlitexCore

namespace QuorlitexCore::IO {

// "Permanent Voltage: Requirements multiplied by " (ends with a blank).
extern const std::string permanent_voltage_tag;
// A tag line: start of text or line breaks, the tag, a decimal number (group 1), end of text
// or line breaks.
extern const std::regex permanent_voltage_regex;

// Answers questions about a pair of current entities from the old configuration, through the
// first (lowest) net index of each entity.
class DeprecatedConfigurationAdapter {
 public:
  using Entity = const KestElectrics::ElectricEntity*;

  DeprecatedConfigurationAdapter(const KestElectrics::ElectricEntityAccess& access,
                                 const KestElectrics::deprecated::Configuration& configuration)
      : m_access(access), m_configuration(configuration) {}

  // No value when A or B has no net index (a net group without member nets).
  std::optional<double> get_clearance_distance(Entity a, Entity b) const;
  std::optional<std::string> get_comment(Entity a, Entity b) const;
  std::optional<double> get_creepage_distance(Entity a, Entity b) const;
  std::optional<double> get_groove_width(Entity a, Entity b) const;
  std::optional<double> get_voltage_difference(Entity a, Entity b) const;
  std::optional<bool> has_galop_tag(Entity a, Entity b) const;
  std::optional<bool> is_individual_clearance(Entity a, Entity b) const;
  std::optional<bool> is_individual_creepage(Entity a, Entity b) const;
  std::optional<bool> is_individual_voltage(Entity a, Entity b) const;

  std::optional<double> first_pair_value(Entity a, Entity b,
                                         const std::function<double(int, int)>& f) const;
  std::optional<std::string> first_pair_value(
      Entity a, Entity b, const std::function<std::string(int, int)>& f) const;
  std::optional<bool> first_pair_value(Entity a, Entity b,
                                       const std::function<bool(int, int)>& f) const;

  // The one factor that every tagged comment of a pair with a "_PermanentVoltage" entity
  // agrees on; none when there is none or they disagree.
  std::optional<double> permanent_voltage_factor() const;

  const KestElectrics::deprecated::Configuration& configuration() const { return m_configuration; }
  // Whether the old configuration carries a usable standard table.
  bool has_standard_table() const;

 private:
  std::optional<int> first_net_index(Entity e) const;
  template <class T>
  std::optional<T> first_value(Entity a, Entity b, const std::function<T(int, int)>& f) const;

  const KestElectrics::ElectricEntityAccess& m_access;
  const KestElectrics::deprecated::Configuration& m_configuration;
};

// The factor of a comment's single tag line; none without one or with two or more.
std::optional<double> parse_permanent_voltage_factor(const std::string& comment);
// Ends with "_PermanentVoltage" (case-sensitive).
bool is_permanent_voltage_name(const std::wstring& name);

void convert_qxs2_altitude_correction(const DeprecatedConfigurationAdapter& adapter,
                                      KestElectrics::Context& context);
// With a usable old standard table: converted and applied to the context (listed in `list`).
// A table that cannot be converted or applied is logged as a warning on "QuorlitexCore_IO".
void convert_qxs2_standard_table(const DeprecatedConfigurationAdapter& adapter,
                                 KestElectrics::Context& context, Session& session,
                                 StandardTableList& list);
void convert_qxs2_pair_values(const DeprecatedConfigurationAdapter& adapter,
                              KestElectrics::Context& context);
void convert_qxs2_comments(const DeprecatedConfigurationAdapter& adapter,
                           KestElectrics::Context& context);
void convert_qxs2_galop(const DeprecatedConfigurationAdapter& adapter,
                        KestElectrics::Context& context);

// Fills the context from the old configuration: permanent-voltage factor, groove width and
// altitude correction and standard table (standard-table contexts), pair values, comments,
// GALOP and tolerance. Pairs with an entity without net index are skipped. The standard-table
// step needs the session holding the context and its table list; without them it is left out.
void convert_qxs2_context(const DeprecatedConfigurationAdapter& adapter,
                          KestElectrics::Context& context, Session* session = nullptr,
                          StandardTableList* list = nullptr);

}  // namespace QuorlitexCore::IO
