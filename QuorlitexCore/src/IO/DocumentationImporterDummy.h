#pragma once
// The documentation layout block of session files, for readers and writers without a
// documentation manager: an empty block is written, a stored one is read over unkept.

#include <cstdint>
#include <istream>
#include <ostream>

namespace QuorlitexCore::IO {

class DocumentationImporter {
 public:
  virtual ~DocumentationImporter() = default;
  virtual std::ostream& write_layout(std::ostream& stream) = 0;
  // `present` tells whether the block held a layout; false when the block is damaged.
  virtual bool skip_layout(std::istream& stream, bool& present) = 0;
  virtual void layout_loaded() = 0;
};

class DocumentationImporterDummy final : public DocumentationImporter {
 public:
  // The int32 0: no layout.
  std::ostream& write_layout(std::ostream& stream) override;
  bool skip_layout(std::istream& stream, bool& present) override;
  void layout_loaded() override {}
};

// Kind of an element by its tag byte; 0 for an unknown tag.
int docu_kind_from_tag(std::uint8_t tag);

// Walkers over one part of a layout; true when it was read completely.
bool skip_docu_section(std::istream& stream);
bool skip_docu_element_header(std::istream& stream);
bool skip_docu_image(std::istream& stream);
bool skip_docu_pdf(std::istream& stream);
bool skip_docu_table(std::istream& stream);
bool skip_docu_cell_header(std::istream& stream);
bool skip_docu_image_cell(std::istream& stream);
bool skip_docu_images_cell(std::istream& stream);

}  // namespace QuorlitexCore::IO
