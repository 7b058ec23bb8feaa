/*
 * Defines how a path comment and its dates go to and from a session stream, as KestUtil templates
 * that the results block picks up through this header. Fields follow one another without tags, so
 * the reading and the writing operator must list them in the same order. An optional field is a
 * presence byte, followed by the value when there is one. Both operators check the shared transfer
 * state and do nothing once a transfer has stopped.
 */
#pragma once
// Stored form of a path comment, read and written by the results block:
//   Date         year, month, day, hour, minute, second (six int32, 24 bytes)
//   PathComment  author, created, optional editor, optional edited (read over Date::now),
//                text, flag (1 byte), id, use count

#include <cstddef>
#include <optional>
#include <type_traits>

#include "QuorlitexCore/src/IO/GeometryRecords.h"
#include "QuorlitexCore/src/Results/PathRecords.h"

namespace KestUtil {

template <>
struct TypeName<KestUtil::Date> : NamedAs<"struct KestUtil::Date"> {};
template <>
struct TypeName<QuorlitexCore::PathComment> : NamedAs<"struct QuorlitexCore::PathComment"> {};
template <>
struct MinEncodedSize<KestUtil::Date> : std::integral_constant<std::size_t, 24> {};
// Smallest comment, 43 bytes: empty author 4, created 24, two absent optionals 1 + 1, empty text
// 4, flag 1, id 4, use count 4. The results block bounds the stored comment count with it.
template <>
struct MinEncodedSize<QuorlitexCore::PathComment>
    : std::integral_constant<std::size_t, 4 + 24 + 1 + 1 + 4 + 1 + 4 + 4> {};

template <class Archive>
struct Serializer<KestUtil::Date, Archive> {
  template <class V>
  requires std::same_as<std::remove_const_t<V>, KestUtil::Date>
  void operator()(V& d, Archive& archive) const {
    serialize_fields(d, archive, d.year, d.month, d.day, d.hour, d.minute, d.second);
  }
};

template <QuorlitexCore::IO::SessionArchive Archive>
struct Serializer<QuorlitexCore::PathComment, Archive> {
  using Comment = QuorlitexCore::PathComment;

  void operator()(Comment& c, Archive& archive) const requires ReadingArchive<Archive> {
    using QuorlitexCore::IO::records_detail::transfer;
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    transfer(c.author, archive);
    transfer(c.created, archive);
    bool has_editor = c.editor.has_value();
    transfer(has_editor, archive);
    if (!detail::transfer_state.stopped) {
      // The presence byte counts only after the stop check above; on a stop the comment keeps the
      // editor it had.
      if (has_editor) {
        c.editor.emplace();
        transfer(*c.editor, archive);
      } else {
        c.editor.reset();
      }
    }
    bool has_edited = c.edited.has_value();
    transfer(has_edited, archive);
    if (!detail::transfer_state.stopped) {
      if (has_edited) {
        c.edited = KestUtil::Date::now();
        transfer(*c.edited, archive);
      } else {
        c.edited.reset();
      }
    }
    check_stream<std::optional<KestUtil::Date>>(archive);
    transfer(c.text, archive);
    transfer(c.comment_flag, archive);
    std::uint32_t id = static_cast<std::uint32_t>(c.id);
    transfer(id, archive);
    c.id = static_cast<std::int32_t>(id);
    transfer(c.use_count, archive);
    check_stream<Comment>(archive);
  }

  // Mirrors the reader field by field. The id goes out as the uint32 of the same bits: -1 is
  // stored as 0xFFFFFFFF and read back as -1.
  void operator()(const Comment& c, Archive& archive) const requires WritingArchive<Archive> {
    using QuorlitexCore::IO::records_detail::transfer;
    if (detail::transfer_stopped(archive)) return;
    detail::TransferScope<Archive> scope(archive);
    transfer(c.author, archive);
    transfer(c.created, archive);
    transfer(c.editor.has_value(), archive);
    if (c.editor) transfer(*c.editor, archive);
    transfer(c.edited.has_value(), archive);
    if (c.edited) transfer(*c.edited, archive);
    transfer(c.text, archive);
    transfer(c.comment_flag, archive);
    transfer(static_cast<std::uint32_t>(c.id), archive);
    transfer(c.use_count, archive);
    check_stream<Comment>(archive);
  }
};

}  // namespace KestUtil
