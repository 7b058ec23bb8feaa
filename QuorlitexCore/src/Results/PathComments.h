#pragma once
// Comments of the selected paths and the stored views of the first selected path. Every
// operation works on the results of the view's domain and configuration and raises
// std::bad_optional_access when either is not selected.

#include <string>

#include "QuorlitexCore/src/Results/PathRecords.h"

namespace QuorlitexCore {

class Session;
class OptionsAccess;
struct DomainConfigKey;

// --- comments of the selected paths ---

// A new comment used by every selected path; its id goes to the front of each path's list.
void add_comment_to_selected_paths(Session& session, const OptionsAccess& options, std::wstring text);
// Changes the comment wherever it is used; an unknown id changes nothing.
void edit_path_comment(Session& session, const OptionsAccess& options, std::int32_t id, std::wstring text);
// Changes the comment for the selected paths only: a comment used by more paths than the
// selection is split into a new comment for the selection.
void edit_shared_path_comment(Session& session, const OptionsAccess& options, std::int32_t id,
                              std::wstring text);
// Takes the comment from the selected paths; it goes when no path uses it any more.
void delete_path_comment(Session& session, std::int32_t id);
// The comment list stored for the key; empty when nothing is stored.
const std::vector<PathComment>& get_path_comments(const Session& session, const DomainConfigKey& key);

// --- stored views of the first selected path ---
// Without a selected path, or with an index outside its views, these change nothing and the
// queries answer null or false.

void add_path_view(Session& session, View3D::PathView&& view);
void remove_path_view(Session& session, int index);
const View3D::PathView* get_selected_path_view(const Session& session, int index);
const PathViewData* get_selected_path_views(const Session& session);
// type 0: the Global view's report flag, 1: the Local view's, 2: stored view `index`'s.
bool get_path_view_flag(const Session& session, int type, int index);
void set_path_view_flag(Session& session, int type, int index, bool value);
// Takes view `from` out and puts it back at `to`; the views between move by one.
void move_path_view(Session& session, int from, int to);
// Replaces view `index` by `view`, keeping the stored name.
void overwrite_path_view(Session& session, int index, View3D::PathView&& view);
void rename_path_view(Session& session, int index, std::wstring name);

}  // namespace QuorlitexCore
