#pragma once
// Reads PCB jobs for the board import; the IO controller holds it for that import, whose
// reading operation comes with it.

namespace QuorlitexCore::IO {

class ODBImporter {
 public:
  virtual ~ODBImporter() = default;
};

}  // namespace QuorlitexCore::IO
