#pragma once
// Errors, constants and border lines shared by the Word automation layer and its document model.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace quorlitex::word {

// HRESULTs of failed calls.
inline constexpr std::int32_t kErrorPointer = static_cast<std::int32_t>(0x80004003);       // E_POINTER
inline constexpr std::int32_t kErrorInvalidArgument = static_cast<std::int32_t>(0x80070057);  // E_INVALIDARG
inline constexpr std::int32_t kErrorFail = static_cast<std::int32_t>(0x80004005);          // E_FAIL
inline constexpr std::int32_t kErrorFileNotFound = static_cast<std::int32_t>(0x80070002);

class ComError : public std::runtime_error {
 public:
  ComError(std::int32_t hresult, const std::string& what) : std::runtime_error(what), hresult(hresult) {}
  std::int32_t hresult;
};

// Word's Boolean values.
inline constexpr long kTrue = -1;
inline constexpr long kFalse = 0;

// The constants the writer passes.
enum : long {
  wdAlignParagraphLeft = 0,
  wdAlignParagraphCenter = 1,
  wdAlignParagraphRight = 2,
  wdSeekMainDocument = 0,
  wdSeekCurrentPageHeader = 9,
  wdSeekCurrentPageFooter = 10,
  wdAlertsNone = 0,
  wdAlertsAll = -1,
  wdTrailingTab = 0,
  wdTrailingSpace = 1,
  wdTrailingNone = 2,
  wdListNumberStyleArabic = 0,
  wdListLevelAlignLeft = 0,
  wdListApplyToWholeList = 0,
  wdWord10ListBehavior = 2,
  wdFieldNumPages = 26,
  wdFieldPage = 33,
  wdWrapSquare = 0,
  wdWrapRight = 2,
  wdAlignTabLeft = 0,
  wdAlignTabRight = 2,
  wdTabLeaderSpaces = 0,
  wdBorderTop = -1,
  wdBorderLeft = -2,
  wdBorderBottom = -3,
  wdBorderRight = -4,
  wdLineWidth050pt = 4,
  wdLineWidth150pt = 12,
  wdGoToLine = 3,
  wdGoToFirst = 1,
  wdDoNotSaveChanges = 0,
  wdCellAlignVerticalTop = 0,
  wdCellAlignVerticalCenter = 1,
  wdWord9TableBehavior = 1,
  wdAutoFitContent = 1,
};

// wdStyleHeading1 .. wdStyleHeading9 are -2 .. -10; wdStyleNormal is -1.
inline constexpr long wdStyleNormal = -1;
inline constexpr long wd_style_heading(int level) { return -1 - level; }

struct BorderLine {
  bool visible = false;
  long width = 4;  // eighths of a point (wdLineWidth...)
};

}  // namespace quorlitex::word
