/*
 * Maintains comments and saved 3D views on the path results of the configuration currently
 * selected in the session. Comment text is stored once per result set, while paths refer to it by
 * id and a use count tells how many share it. Comment edits that touch paths act on the whole
 * selection, whereas the view functions act on the first selected path alone. Changes are dropped
 * silently when no results, path, comment or valid index is found.
 */
#include "QuorlitexCore/src/Results/PathComments.h"

#include <algorithm>
#include <optional>

#include "QuorlitexCore/src/Session/OptionsAccess.h"
#include "QuorlitexCore/src/Session/Session.h"

namespace QuorlitexCore {

namespace {

// The results of the view's domain and configuration; null when none are stored.
ComputationResults* current_results(Session& session) {
  const auto& view = session.m_session_view;
  const DomainConfigKey key{view.get_selected_domain().value(), view.get_selected_config().value()};
  return session.find_computation_results(key);
}

// Looks up each selected path in the stored results and leaves out those without a record, so the
// list can be shorter than the selection.
std::vector<PathResult*> selected_records(Session& session, ComputationResults& results) {
  std::vector<PathResult*> out;
  for (const PathResult* p : session.m_session_view.get_selected_paths())
    if (PathResult* r = results.find_result(p)) out.push_back(r);
  return out;
}

// The pointer leads into the comments vector, so adding or erasing a comment can invalidate it.
PathComment* find_comment(ComputationResults& results, std::int32_t id) {
  auto it = std::find_if(results.comments.begin(), results.comments.end(),
                         [id](const PathComment& c) { return c.id == id; });
  return it == results.comments.end() ? nullptr : &*it;
}

// Author and creation time stay as they were; the editor, edit time and text are replaced.
void mark_edited(PathComment& comment, const OptionsAccess& options, std::wstring&& text) {
  comment.editor = options.get_user_name();
  comment.edited = KestUtil::Date::now();
  comment.text = std::move(text);
}

// The first selected path's record; null without a selection.
PathResult* first_selected(Session& session) {
  ComputationResults* results = current_results(session);
  const auto& selected = session.m_session_view.get_selected_paths();
  if (!results || selected.empty()) return nullptr;
  return results->find_result(*selected.begin());
}

// Borrows the mutable lookup and hands its result back as const, so read-only callers cannot
// change the record through it.
const PathResult* first_selected(const Session& session) {
  return first_selected(const_cast<Session&>(session));
}

// The sign is tested before the cast, so a negative index is never turned into a huge unsigned
// one. An empty view list has no valid index.
bool valid_index(const PathResult& path, int index) {
  return index >= 0 && static_cast<std::size_t>(index) < path.views.views.size();
}

}  // namespace

void add_comment_to_selected_paths(Session& session, const OptionsAccess& options, std::wstring text) {
  ComputationResults* results = current_results(session);
  if (!results) return;
  const auto paths = selected_records(session, *results);
  PathComment comment;
  comment.author = options.get_user_name();
  comment.created = KestUtil::Date::now();
  comment.text = std::move(text);
  comment.id = results->next_comment_id++;
  comment.use_count = static_cast<std::uint32_t>(paths.size());
  // New ids go to the front, so a path holding 4, 2 that gains 7 then lists 7, 4, 2.
  for (PathResult* p : paths)
    p->comment_ids.insert(p->comment_ids.begin(), static_cast<std::uint32_t>(comment.id));
  results->comments.push_back(std::move(comment));
}

void edit_path_comment(Session& session, const OptionsAccess& options, std::int32_t id, std::wstring text) {
  ComputationResults* results = current_results(session);
  if (!results) return;
  if (PathComment* c = find_comment(*results, id)) mark_edited(*c, options, std::move(text));
}

void edit_shared_path_comment(Session& session, const OptionsAccess& options, std::int32_t id,
                              std::wstring text) {
  ComputationResults* results = current_results(session);
  if (!results) return;
  PathComment* old = find_comment(*results, id);
  if (!old) return;
  // With no other user, the text can change in place and no copy is needed.
  if (old->use_count <= 1) {
    mark_edited(*old, options, std::move(text));
    return;
  }
  const auto paths = selected_records(session, *results);
  PathComment copy = *old;
  mark_edited(copy, options, std::move(text));
  copy.id = results->next_comment_id++;
  copy.use_count = static_cast<std::uint32_t>(paths.size());
  // The minimum keeps the unsigned count from wrapping below zero. With 5 users and 2 selected
  // paths, the old comment keeps 3 and the copy starts at 2.
  old->use_count -= std::min<std::uint32_t>(old->use_count, copy.use_count);
  for (PathResult* p : paths) {
    auto it = std::find(p->comment_ids.begin(), p->comment_ids.end(), static_cast<std::uint32_t>(id));
    // Overwriting the id in place keeps the comment's position in the path's list.
    if (it != p->comment_ids.end()) *it = static_cast<std::uint32_t>(copy.id);
  }
  // Appending comes last because it may reallocate the vector and leave the old comment's pointer
  // dangling.
  results->comments.push_back(std::move(copy));
}

void delete_path_comment(Session& session, std::int32_t id) {
  ComputationResults* results = current_results(session);
  if (!results) return;
  const auto paths = selected_records(session, *results);
  for (PathResult* p : paths) {
    auto it = std::find(p->comment_ids.begin(), p->comment_ids.end(), static_cast<std::uint32_t>(id));
    if (it != p->comment_ids.end()) p->comment_ids.erase(it);
  }
  PathComment* c = find_comment(*results, id);
  if (!c) return;
  c->use_count -= std::min<std::uint32_t>(c->use_count, static_cast<std::uint32_t>(paths.size()));
  // Subtracting the start of the storage turns the pointer into the index that the erase iterator
  // needs.
  if (c->use_count == 0) results->comments.erase(results->comments.begin() + (c - results->comments.data()));
}

const std::vector<PathComment>& get_path_comments(const Session& session, const DomainConfigKey& key) {
  // A static empty list gives the returned reference something to bind to when no results exist.
  static const std::vector<PathComment> none;
  const ComputationResults* results = session.find_computation_results(key);
  return results ? results->comments : none;
}

void add_path_view(Session& session, View3D::PathView&& view) {
  if (PathResult* p = first_selected(session)) p->views.views.push_back(std::move(view));
}

void remove_path_view(Session& session, int index) {
  PathResult* p = first_selected(session);
  if (p && valid_index(*p, index)) p->views.views.erase(p->views.views.begin() + index);
}

// The pointer is good until the path's view list changes; null means no path or an index out of
// range.
const View3D::PathView* get_selected_path_view(const Session& session, int index) {
  const PathResult* p = first_selected(session);
  return p && valid_index(*p, index) ? &p->views.views[static_cast<std::size_t>(index)] : nullptr;
}

const PathViewData* get_selected_path_views(const Session& session) {
  const PathResult* p = first_selected(session);
  return p ? &p->views : nullptr;
}

bool get_path_view_flag(const Session& session, int type, int index) {
  const PathResult* p = first_selected(session);
  if (!p) return false;
  // Types 0 and 1 are flags of the path as a whole and ignore the index; type 2 reads the flag of
  // one view.
  switch (type) {
    case 0: return p->views.report_global_view;
    case 1: return p->views.report_local_view;
    case 2: return valid_index(*p, index) && p->views.views[static_cast<std::size_t>(index)].include_in_report;
    default: return false;
  }
}

void set_path_view_flag(Session& session, int type, int index, bool value) {
  PathResult* p = first_selected(session);
  if (!p) return;
  if (type == 0) p->views.report_global_view = value;
  else if (type == 1) p->views.report_local_view = value;
  else if (type == 2 && valid_index(*p, index)) p->views.views[static_cast<std::size_t>(index)].include_in_report = value;
}

void move_path_view(Session& session, int from, int to) {
  PathResult* p = first_selected(session);
  if (!p || from == to || !valid_index(*p, from) || !valid_index(*p, to)) return;
  auto& v = p->views.views;
  // Rotating by one shifts the views in between and keeps their order. From A B C D, moving 0 to 2
  // gives B C A D, and moving 3 to 1 gives A D B C.
  if (from < to) std::rotate(v.begin() + from, v.begin() + from + 1, v.begin() + to + 1);
  else std::rotate(v.begin() + to, v.begin() + from, v.begin() + from + 1);
}

void overwrite_path_view(Session& session, int index, View3D::PathView&& view) {
  PathResult* p = first_selected(session);
  if (!p || !valid_index(*p, index)) return;
  auto& stored = p->views.views[static_cast<std::size_t>(index)];
  // The stored name must be moved into the new view first, since the assignment that follows
  // replaces the whole entry. The slot thus keeps its name whatever name the incoming view
  // carries.
  view.name = std::move(stored.name);
  stored = std::move(view);
}

void rename_path_view(Session& session, int index, std::wstring name) {
  PathResult* p = first_selected(session);
  if (p && valid_index(*p, index)) p->views.views[static_cast<std::size_t>(index)].name = std::move(name);
}

}  // namespace QuorlitexCore
