/*
 * Builds the job's steps and layers from named records. Handlers write into a local step or layer,
 * which joins the job only after its record has passed. The sets of columns, rows and names live
 * in the interpreter, because duplicates must be found across records. Column and row numbers
 * serve only that test and are not stored, so steps and layers keep the order of the file. Some
 * layer keys are checked against the TYPE word, which makes the order of keys within a LAYER
 * record matter.
 */
#include "KestECAD/src/OdbImport/Parser/MatrixInterpreter.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "KestECAD/src/OdbImport/Parser/ValueParsers.h"
#include "foundation/text/TextUtils.h"

namespace KestECAD {

namespace {

struct OdbMatrixTypeRow {
  const wchar_t* word;
  OdbLayerType type;
};
// Several words share one layer type: SIGNAL, POWER_GROUND and MIXED all become Signal. Rules that
// tell them apart must therefore use the word, not the type.
constexpr OdbMatrixTypeRow odb_matrix_types[] = {
    {L"COMPONENT", OdbLayerType::Components},   {L"SOLDER_PASTE", OdbLayerType::SolderPaste},
    {L"CONDUCTIVE_PASTE", OdbLayerType::SolderPaste}, {L"SILK_SCREEN", OdbLayerType::SilkScreen},
    {L"SOLDER_MASK", OdbLayerType::SolderMask}, {L"SIGNAL", OdbLayerType::Signal},
    {L"POWER_GROUND", OdbLayerType::Signal},    {L"MIXED", OdbLayerType::Signal},
    {L"DRILL", OdbLayerType::Drill},            {L"ROUT", OdbLayerType::Rout},
    {L"DOCUMENT", OdbLayerType::Other},         {L"DIELECTRIC", OdbLayerType::Other},
    {L"MASK", OdbLayerType::Other},
};

struct OdbMatrixAddTypeRow {
  const wchar_t* word;
  const wchar_t* required_type;  // null: any TYPE
};
// The second word is compared with the TYPE word itself, so PG_FLEX passes with POWER_GROUND but
// fails with SIGNAL, although both read as Signal.
constexpr OdbMatrixAddTypeRow odb_matrix_add_types[] = {
    {L"PUNCH", L"ROUT"},           {L"BACKDRILL", L"DRILL"},      {L"DUAL_DIAMETER", L"DRILL"},
    {L"EMBEDDED_R", L"MASK"},      {L"EMBEDDED_C", L"MASK"},      {L"STIFFENER", L"MASK"},
    {L"BEND_AREA", L"MASK"},       {L"FLEX_AREA", L"MASK"},       {L"RIGID_AREA", L"MASK"},
    {L"PSA", L"MASK"},             {L"PLATING_MASK", L"MASK"},    {L"IMMERSION_MASK", L"MASK"},
    {L"OSP_MASK", L"MASK"},        {L"WIRE_BONDING", L"MASK"},    {L"COVERLAY", L"SOLDER_MASK"},
    {L"COVERCOAT", L"SOLDER_MASK"}, {L"AREA", L"DOCUMENT"},       {L"DRAWING", L"DOCUMENT"},
    {L"SIGNAL_FLEX", L"SIGNAL"},   {L"PG_FLEX", L"POWER_GROUND"}, {L"MIXED_FLEX", L"MIXED"},
    {L"SILVER_MASK", L"CONDUCTIVE_PASTE"}, {L"CARBON_MASK", L"CONDUCTIVE_PASTE"},
    {L"MICRO_VIA", nullptr},
};

std::uint32_t odb_matrix_unsigned(const StructuredExpression& e) {
  return require_value(parse_unsigned(e.value), KEST_ODB_SITE, e.line);
}

// One LAYER record.
class LayerHandler {
 public:
  // A new handler is made for each record, so m_type_text starts empty, while the referenced sets
  // keep what earlier records added.
  LayerHandler(OdbLayer& layer, std::set<std::uint32_t>& rows, std::set<std::wstring>& names)
      : m_layer(layer), m_rows(rows), m_names(names) {}

  void interpret(const StructuredRecord& record) {
    m_layer.line = record.line;
    StructuredTextKeyChecker checker;
    checker.add_required_key(L"ROW", [this](const StructuredExpression& e) {
      // insert gives false for a row that an earlier layer has taken, and the record then fails.
      require(m_rows.insert(odb_matrix_unsigned(e)).second, KEST_ODB_SITE, e.line);
    });
    checker.add_required_key(L"CONTEXT", [this](const StructuredExpression& e) {
      m_layer.context = require_value(parse_context(e.value), KEST_ODB_SITE, e.line);
    });
    checker.add_required_key(L"TYPE", [this](const StructuredExpression& e) {
      const std::wstring upper = KestUtil::to_upper(e.value);
      const auto* row = std::find_if(std::begin(odb_matrix_types), std::end(odb_matrix_types),
                                     [&](const OdbMatrixTypeRow& r) { return upper == r.word; });
      require(row != std::end(odb_matrix_types), KEST_ODB_SITE, e.line);
      m_layer.type = row->type;
      // Kept in upper case for the handlers below and for the polarity test after the walk.
      m_type_text = upper;
    });
    checker.add_optional_key(L"ID", [](const StructuredExpression& e) { odb_matrix_unsigned(e); });
    checker.add_required_key(L"NAME", [this](const StructuredExpression& e) {
      require(is_valid_entity_name(e.value), KEST_ODB_SITE, e.line);
      m_layer.name = e.value;
      require(m_names.insert(e.value).second, KEST_ODB_SITE, e.line);
    });
    checker.add_optional_key(L"OLD_NAME", {});
    checker.add_required_key(L"POLARITY", [this](const StructuredExpression& e) {
      m_layer.polarity = static_cast<std::uint8_t>(require_value(parse_polarity(e.value), KEST_ODB_SITE, e.line));
    });
    checker.add_optional_key(L"DIELECTRIC_TYPE", [this](const StructuredExpression& e) {
      // Handlers run in file order, so TYPE has to come before this key; otherwise m_type_text is
      // still empty and the test throws. The same goes for CU_TOP, CU_BOTTOM, START_NAME, END_NAME
      // and the ADD_TYPE words that name a type.
      require_type({L"DIELECTRIC"}, e);
      require(contains_name({L"NONE", L"PREPREG", L"CORE"}, e.value), KEST_ODB_SITE, e.line);
    });
    checker.add_optional_key(L"DIELECTRIC_NAME", {});
    checker.add_optional_key(L"FORM", [](const StructuredExpression& e) {
      require(contains_name({L"RIGID", L"FLEX"}, e.value), KEST_ODB_SITE, e.line);
    });
    checker.add_optional_key(L"CU_TOP", [this](const StructuredExpression& e) { require_type({L"DIELECTRIC"}, e); });
    checker.add_optional_key(L"CU_BOTTOM", [this](const StructuredExpression& e) { require_type({L"DIELECTRIC"}, e); });
    checker.add_optional_key(L"REF", {});
    checker.add_optional_key(L"START_NAME", [this](const StructuredExpression& e) {
      require_type({L"DRILL", L"ROUT"}, e);
      m_layer.start_name = e.value;
    });
    checker.add_optional_key(L"END_NAME", [this](const StructuredExpression& e) {
      require_type({L"DRILL", L"ROUT"}, e);
      m_layer.end_name = e.value;
    });
    checker.add_optional_key(L"ADD_TYPE", [this](const StructuredExpression& e) {
      const std::wstring upper = KestUtil::to_upper(e.value);
      const auto* row = std::find_if(std::begin(odb_matrix_add_types), std::end(odb_matrix_add_types),
                                     [&](const OdbMatrixAddTypeRow& r) { return upper == r.word; });
      require(row != std::end(odb_matrix_add_types), KEST_ODB_SITE, e.line);
      // MICRO_VIA has a null type, so it is accepted with any TYPE, even one that comes later in
      // the record.
      if (row->required_type) require(m_type_text == row->required_type, KEST_ODB_SITE, e.line);
    });
    checker.add_optional_key(L"COLOR", [this](const StructuredExpression& e) {
      // There are two levels: a value that cannot be parsed throws, while a valid one may still
      // hold no colour, and then present stays false.
      const auto color = require_value(parse_color(e.value), KEST_ODB_SITE, e.line);
      m_layer.color = {};
      if (color) m_layer.color = {color->r, color->g, color->b, color->a, true};
    });
    checker.validate_record(record);

    // Tested after the whole record because POLARITY and TYPE may come in either order. A negative
    // SIGNAL or SOLDER_MASK layer passes; a negative DRILL layer throws with the record's line.
    const bool negative = m_layer.polarity == static_cast<std::uint8_t>(OdbPolarity::Negative);
    if (negative) {
      for (const wchar_t* word : {L"COMPONENT", L"SILK_SCREEN", L"DRILL", L"ROUT", L"DOCUMENT"})
        require(m_type_text != word, KEST_ODB_SITE, record.line);
    }
  }

 private:
  void require_type(std::initializer_list<const wchar_t*> words, const StructuredExpression& e) const {
    for (const wchar_t* word : words)
      if (m_type_text == word) return;
    throw OdbImportExceptionRelease(KEST_ODB_SITE, e.line);
  }

  OdbLayer& m_layer;
  std::set<std::uint32_t>& m_rows;
  std::set<std::wstring>& m_names;
  std::wstring m_type_text;
};

}  // namespace

void MatrixInterpreter::do_interpret() {
  for (const auto& record : m_file.records) {
    record.require_named();
    if (KestUtil::equals(record.name, L"STEP", false))
      handle_step(record);
    else if (KestUtil::equals(record.name, L"LAYER", false))
      handle_layer(record);
    else
      throw OdbImportExceptionRelease(KEST_ODB_SITE, record.line);
  }
  require(!m_result->steps.empty() && !m_result->layers.empty(), KEST_ODB_SITE, 0);
}

void MatrixInterpreter::handle_step(const StructuredRecord& record) {
  OdbStep step;
  step.line = record.line;
  StructuredTextKeyChecker checker;
  checker.add_required_key(L"COL", [this](const StructuredExpression& e) {
    require(m_columns.insert(odb_matrix_unsigned(e)).second, KEST_ODB_SITE, e.line);
  });
  // Capturing the local step by reference works because validate_record runs the handlers before
  // this function returns.
  checker.add_required_key(L"NAME", [this, &step](const StructuredExpression& e) {
    require(is_valid_entity_name(e.value), KEST_ODB_SITE, e.line);
    step.name = e.value;
    require(m_step_names.insert(e.value).second, KEST_ODB_SITE, e.line);
  });
  checker.add_optional_key(L"ID", [](const StructuredExpression& e) { odb_matrix_unsigned(e); });
  checker.validate_record(record);
  // Built only now because the name arrives through its handler: a step named pcb gets /steps/pcb.
  step.directory = L"/steps/" + step.name;
  m_result->steps.push_back(std::move(step));
}

void MatrixInterpreter::handle_layer(const StructuredRecord& record) {
  OdbLayer layer;
  LayerHandler(layer, m_rows, m_layer_names).interpret(record);
  m_result->layers.push_back(std::move(layer));
}

}  // namespace KestECAD
