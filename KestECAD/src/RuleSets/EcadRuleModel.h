#pragma once
// The common form of a clearance rule set of a PCB design tool: distances in millimetres
// between net classes, with optional priorities (a smaller value takes precedence).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace KestECAD {

inline constexpr std::uint32_t no_rule_priority = 4294967295u;

struct EcadRuleDistance {
  double distance = 0.0;  // millimetres
  std::uint32_t priority = no_rule_priority;

  // A smaller priority replaces both fields; an equal one keeps the larger distance.
  void merge(const EcadRuleDistance& other);
  // Compares the distance only.
  bool operator==(const EcadRuleDistance& other) const { return distance == other.distance; }
};

// Two class names in code-unit order, so that (a, b) and (b, a) are one key.
class ClassPair {
 public:
  ClassPair(std::wstring a, std::wstring b);

  const std::wstring& first() const { return m_first; }
  const std::wstring& second() const { return m_second; }

  bool operator==(const ClassPair& other) const = default;
  bool operator<(const ClassPair& other) const;

 private:
  std::wstring m_first;
  std::wstring m_second;
};

// FNV-1a 64 of the first name XOR twice that of the second, over UTF-16 code units.
struct ClassPairHash {
  std::size_t operator()(const ClassPair& pair) const;
};
struct ClassNameHash {
  std::size_t operator()(const std::wstring& name) const;
};

class EcadDistanceRules {
 public:
  using ClassDistances = std::unordered_map<std::wstring, EcadRuleDistance, ClassNameHash>;
  using PairDistances = std::unordered_map<ClassPair, EcadRuleDistance, ClassPairHash>;

  EcadDistanceRules(std::wstring name, bool use_priorities);

  const std::wstring& name() const { return m_name; }
  void set_name(std::wstring name) { m_name = std::move(name); }
  bool use_priorities() const { return m_use_priorities; }
  const std::optional<EcadRuleDistance>& default_distance() const { return m_default; }
  const ClassDistances& class_distances() const { return m_class_distances; }
  const PairDistances& class_pair_distances() const { return m_pair_distances; }

  // Each inserts, or merges into the entry that is there.
  void set_default_distance(const EcadRuleDistance& value);
  void add_class_distance(std::wstring class_name, const EcadRuleDistance& value);
  void add_class_pair_distance(std::wstring a, std::wstring b, const EcadRuleDistance& value);

  // Copies the default and the entries whose keys this table lacks; keeps its own.
  void fill_missing_from(const EcadDistanceRules& other);

  // The required distance between two classes; symmetric.
  double distance_between(const std::wstring& a, const std::wstring& b) const;

  // Same default and entry distances; names and priorities are not compared.
  bool operator==(const EcadDistanceRules& other) const;

 private:
  std::wstring m_name;
  bool m_use_priorities;
  std::optional<EcadRuleDistance> m_default;
  ClassDistances m_class_distances;
  PairDistances m_pair_distances;
};

// One rule set as read from one file.
struct EcadRuleContext {
  explicit EcadRuleContext(bool use_priorities)
      : inner(L"Inner", use_priorities), outer(L"Outer", use_priorities) {}

  std::wstring name;
  EcadDistanceRules inner;
  EcadDistanceRules outer;
};

}  // namespace KestECAD
