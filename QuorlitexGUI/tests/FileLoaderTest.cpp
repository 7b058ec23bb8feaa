// The file loader: a second session file read in the current or the old format, the
// meta-data export, the failures and their reports, and the assembly transfer files.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

#include "KestGeometry/src/Core/CadAssembly.h"
#include "KestGeometry/src/Core/QxtFile.h"
#include "QuorlitexCore/src/IO/LegacyMetaData.h"
#include "QuorlitexCore/src/Session/ActiveSession.h"
#include "QuorlitexCore/src/Session/Session.h"
#include "QuorlitexCore/tests/LegacyTwoBoxes.h"
#include "QuorlitexCore/tests/SessionFileBuilder.h"
#include "QuorlitexGUI/src/Standalone/GUI/common/FileLoader.h"
#include "QuorlitexGUI/tests/ShownController.h"
#include "QuorlitexTestPaths.h"
#include "electrics/src/Domains/Domain.h"
#include "foundation/text/TextUtils.h"

namespace quorlitex {
namespace {

class FileLoaderTest : public ShownController {
 protected:
  // Writes the bytes into the temporary folder and returns the full path. The stream is a
  // temporary object, so the file is flushed and closed when that statement ends, before a loader
  // opens it. Binary mode keeps the bytes from being changed by line-end translation.
  std::wstring write(const QString& name, const std::string& bytes) {
    const QString path = folder.filePath(name);
    std::ofstream(path.toStdString(), std::ios::binary) << bytes;
    return path.toStdWString();
  }
  // Builds a session file whose five blocks are all alike, so that only the version number varies.
  // The tests use 81 for a file that must be refused as newer, and 80, cut to 30 bytes, for a
  // damaged one.
  static std::string current_format_file(std::int32_t version) {
    std::array<std::string, 5> blocks;
    for (auto& b : blocks) b = QuorlitexCoreTest::block_bytes({{}});
    return QuorlitexCoreTest::session_file(version, 3016, blocks);
  }

  QTemporaryDir folder;
  // Hands out a const reference, so the tests can call only const methods of the loader.
  const FileLoader& loader() { return file_loader; }
  const FileLoader file_loader{};
};

TEST_F(FileLoaderTest, OldSessionIsReadAndConverted) {
  QuorlitexCoreTest::LegacyTwoBoxes two = QuorlitexCoreTest::make_legacy_two_boxes();
  const std::wstring path = write("old.qxs", QuorlitexCoreTest::write_legacy_processed_session(two.file).bytes);
  KestUtil::ProgressObserver::CancelState cancel;
  // Neither expected result is -7, so the checks for 3 and 55 below show that the loader wrote
  // both outputs.
  int state = -7, version = -7;
  auto session = QuorlitexCore::create_session();
  session->reset_domains();
  // Stops the test on failure, because the checks that follow index into the loaded domains and
  // results.
  ASSERT_TRUE(loader().ReadSessionFromFile(cancel, session.get(), path, nullptr, state, version));
  EXPECT_EQ(state, 3);
  EXPECT_EQ(version, 55);
  EXPECT_EQ(session->m_model.m_faces.size(), two.model->m_model.m_faces.size());
  ASSERT_EQ(session->get_domains().size(), 1u);
  EXPECT_EQ(session->get_domains()[0].configs_const().size(), 1u);
  // The size is asserted first, since begin() is dereferenced on the next line.
  ASSERT_EQ(session->m_computation_results.size(), 1u);
  EXPECT_EQ(session->m_computation_results.begin()->second.paths.size(), 2u);
  EXPECT_TRUE(session->m_ray_scene.is_built());
  EXPECT_TRUE(boxes.empty());

  // Without a session and with a meta-data struct: the struct describes the file's session.
  QuorlitexCore::MetaDataSessionStruct meta;
  // The same file is read again with a null session, so the description in meta cannot come from a
  // session passed in by the caller.
  ASSERT_TRUE(loader().ReadSessionFromFile(cancel, nullptr, path, &meta, state, version));
  EXPECT_EQ(meta.block_version, 3);  // the mesh state
  EXPECT_EQ(meta.parts.size(), two.model->m_model.m_parts.size());
  EXPECT_EQ(meta.transforms.size(), two.model->m_model.m_components.size());
  ASSERT_EQ(meta.items.size(), 2u);  // one record per conductive element
  ASSERT_EQ(meta.configurations.size(), 1u);
  ASSERT_EQ(meta.configurations[0].nets.size(), 2u);
  EXPECT_EQ(meta.configurations[0].nets[1].name, "Box B");
  EXPECT_EQ(meta.configurations[0].nets[1].rated, 23000);
  EXPECT_EQ(meta.configurations[0].nets[1].indices, (std::vector<int>{1}));
  // Neither: only whether the file can be read.
  EXPECT_TRUE(loader().ReadSessionFromFile(cancel, nullptr, path, nullptr, state, version));
  // A cut old file: false, nothing shown.
  const std::string bytes = QuorlitexCoreTest::write_legacy_processed_session(two.file).bytes;
  // substr keeps at most the first 200 bytes, so reading starts normally and then runs out of
  // data.
  EXPECT_FALSE(loader().ReadSessionFromFile(cancel, nullptr, write("cut.qxs", bytes.substr(0, 200)), nullptr,
                                            state, version));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(FileLoaderTest, NewerDamagedAndMissingFiles) {
  KestUtil::ProgressObserver::CancelState cancel;
  int state = -7, version = -7;
  // A newer format: one message box.
  const PaneMark mark;
  EXPECT_FALSE(loader().ReadSessionFromFile(cancel, nullptr, write("new.qxs3", current_format_file(81)), nullptr,
                                            state, version));
  // Asserted rather than expected, because boxes[0] is read next. Exactly one box also rules out a
  // second report of the same failure.
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0],
            "This session was created with a newer version of Quorlitex and cannot be opened in this version.");
  // A damaged file: a warning, no box.
  boxes.clear();
  // The version is one that is not refused as newer, so the failure comes from the missing bytes.
  // boxes was cleared above; otherwise the message from the newer file would still be counted
  // here.
  EXPECT_FALSE(loader().ReadSessionFromFile(cancel, nullptr, write("bad.qxs3", current_format_file(80).substr(0, 30)), nullptr,
                                            state, version));
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(mark.since().contains("Could not load session")) << mark.since().toStdString();
  // A file that cannot be opened: false, outputs untouched.
  state = version = -7;
  // The name was never written to the folder. Both outputs were set back to -7 just before, as the
  // earlier calls may have changed them.
  EXPECT_FALSE(loader().ReadSessionFromFile(cancel, nullptr, folder.filePath("none.qxs3").toStdWString(), nullptr,
                                            state, version));
  EXPECT_EQ(state, -7);
  EXPECT_EQ(version, -7);
}

// A failed read into the active session leaves it empty rather than half read.
TEST_F(FileLoaderTest, FailedReadIntoTheActiveSessionResetsIt) {
  // Fills the active session from a fixture first, so that there is something to lose when the
  // later read fails.
  ASSERT_TRUE(app->do_reset_and_import(
      QString::fromStdString(quorlitex_source_dir() + "/QuorlitexGUI/tests/fixtures/two_cubes.qxs3")));
  // Without this check the test could pass on a session that had been empty from the start.
  ASSERT_FALSE(app->session().get_session().m_model.m_components.empty());
  KestUtil::ProgressObserver::CancelState cancel;
  int state = 0, version = 0;
  // The application's own session is passed, not a fresh one, so the final check through
  // app->session() looks at the same object the loader was given.
  QuorlitexCore::Session* active = app->session().write().get();
  EXPECT_FALSE(loader().ReadSessionFromFile(cancel, active, write("bad.qxs3", current_format_file(80).substr(0, 30)), nullptr,
                                            state, version));
  EXPECT_TRUE(app->session().get_session().m_model.m_components.empty());
}

TEST_F(FileLoaderTest, TransferFilesOnlyFromTransferFiles) {
  KestGeometry::CAD_Assembly assembly;
  assembly.name = "A";
  assembly.parts.push_back({"P", -1, {}, {}});
  // A single component gives the re-import at the end of the test a known count of 1.
  assembly.components.emplace_back(0, "P", KestMath::Transformation(), KestGeometry::Vec3());
  const QString capitals = folder.filePath("part.QXT");
  // Written under an upper-case extension, so the first row succeeds only if QXT is accepted as
  // well as qxt.
  KestGeometry::ExportQXT(assembly, KestUtil::to_path(capitals.toStdWString()));
  // One header line is enough, as this source is expected to be turned down.
  const std::wstring step = write("model.step", "ISO-10303-21;");
  struct Row {
    const char* what;
    std::wstring source;
    // Serves both as the expected return value and as whether the target exists, so a refused
    // source must not leave a target file behind.
    bool written;
  };
  const Row rows[] = {
      {"a transfer file named in capitals", capitals.toStdWString(), true},
      {"a STEP file", step, false},
      {"a path without a dot", folder.filePath("noextension").toStdWString(), false},
      {"a missing file", folder.filePath("missing.qxt").toStdWString(), false},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row gets its own target, out0.qxt, out1.qxt and so on, so a file written by an earlier
    // row cannot satisfy or spoil the existence check of a later one.
    const QString target = folder.filePath(QString("out%1.qxt").arg(n++));
    EXPECT_EQ(loader().load_assembly(row.source, target.toStdWString()), row.written);
    EXPECT_EQ(QFileInfo::exists(target), row.written);
    if (row.written) {
      // Reads the target back, so an empty or broken file would not count as written.
      EXPECT_EQ(KestGeometry::ImportQXT(KestUtil::to_path(target.toStdWString())).components.size(), 1u);
    }
  }
}

}  // namespace
}  // namespace quorlitex
