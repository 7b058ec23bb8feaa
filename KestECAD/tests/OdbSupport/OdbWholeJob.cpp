/*
 * Composes two complete jobs file by file through an OdbJobWriter, taking a few texts from the
 * sample functions and the rest from here. The files depend on one another by position: EDA
 * records name layers by their place in the LYR line and features by their place in the layer's
 * file, and components name nets and packages by order of appearance. A change to one text usually
 * has to be followed in the others, and for the whole job in odb_whole_job_counts as well.
 */
#include "KestECAD/tests/OdbSupport/OdbWholeJob.h"

#include "KestECAD/tests/OdbSupport/OdbSampleFiles.h"
#include "foundation/text/TextUtils.h"

namespace KestECADTest {

namespace {
// The closing brace is put directly after extra, so extra must be empty or consist of full lines
// ending in a line feed.
std::string odb_whole_layer_record(int row, const char* type, std::string name, bool upper, const char* extra) {
  if (upper) name = KestUtil::to_upper_narrow(name);
  return "LAYER {\nROW=" + std::to_string(row) + "\nCONTEXT=BOARD\nTYPE=" + type + "\nNAME=" + name +
         "\nPOLARITY=POSITIVE\n" + extra + "}\n";
}
}  // namespace

// With upper set, the step name, the layer names and the drill's START_NAME and END_NAME change
// together, so references inside the matrix still match.
std::string odb_whole_job_matrix(bool upper) {
  std::string text = std::string("STEP {\nCOL=1\nNAME=") + (upper ? "PCB" : "pcb") + "\n}\n";
  text += odb_whole_layer_record(1, "COMPONENT", "comp_+_top", upper, "");
  text += odb_whole_layer_record(2, "SOLDER_MASK", "smt", upper, "");
  text += odb_whole_layer_record(3, "SIGNAL", "top", upper, "");
  text += odb_whole_layer_record(4, "SIGNAL", "bottom", upper, "");
  text += odb_whole_layer_record(5, "DRILL", "drill", upper,
                                 upper ? "START_NAME=TOP\nEND_NAME=BOTTOM\n" : "START_NAME=top\nEND_NAME=bottom\n");
  return text;
}

// The LYR line numbers comp_+_top 0, smt 1, top 2, bottom 3 and drill 4. GND thus owns "C 2 0",
// the first pad on top, and "H 4 0", the drilled hole, while VCC owns "C 2 1", the second pad. The
// trace on top belongs to no net.
std::string odb_whole_job_eda_data() {
  return "HDR whole job\nUNITS=MM\nLYR comp_+_top smt top bottom drill\n"
         "NET GND\nSNT TOP T 0 0\nFID C 2 0\nSNT VIA\nFID H 4 0\n"
         "NET VCC\nSNT TOP T 0 1\nFID C 2 1\n"
         "PKG RES0603 1 -1 -0.5 1 0.5\nRC -1 -0.5 2 1\n"
         "PIN 1 S -0.5 0 0 E S\nRC -0.8 -0.3 0.6 0.6\n"
         "PIN 2 S 0.5 0 0 E S\nRC 0.2 -0.3 0.6 0.6\n";
}

// Toeprints sit at the component's place plus the pin offset from the package: 11 - 0.5 = 10.5 and
// 11 + 0.5 = 11.5.
std::string odb_whole_job_components() {
  return "UNITS=MM\nID=1\nCMP 0 11 10 0 N R1 RES_10K\nPRP VALUE '10k'\n"
         "TOP 0 10.5 10 0 N 0 0 1\nTOP 1 11.5 10 0 N 1 0 2\n";
}

// The order matters: both pads must stay features 0 and 1, because the EDA data refers to them by
// number.
std::string odb_whole_job_top_features() {
  return "UNITS=MM\nF 3\n$0 r200\n$1 rect600x600\n"
         "P 10.5 10 1 P 0 0\nP 11.5 10 1 P 0 0\nL 5 5 20 5 0 P 0\n";
}

// Kept by hand to match what write_whole_job writes with default options; nothing here is computed
// from the texts.
OdbWholeJobCounts odb_whole_job_counts() {
  OdbWholeJobCounts counts;
  counts.steps = 1;
  counts.matrix_layers = 5;
  // The component layer has 0 because it gets a components file and no features file. Top has two
  // pads and one line.
  const int features[5] = {0, 2, 3, 1, 1};  // comp_+_top, smt, top, bottom, drill
  for (int i = 0; i < 5; ++i) counts.features[i] = features[i];
  counts.symbols = 1;
  counts.symbol_features = 1;
  counts.fonts = 1;
  counts.profile_surfaces = 1;
  // Counts the step's own outline only, not the additional profile written under the top layer.
  counts.profile_contours = 1;
  counts.nets = 2;
  counts.packages = 1;
  counts.pins = 2;
  counts.components = 1;
  counts.toeprints = 2;
  counts.tools = 1;
  return counts;
}

// Directories are lower case whatever the options say, so upper-case matrix names test whether the
// reader finds them all the same.
void write_whole_job(OdbJobWriter& writer, const OdbWholeJobOptions& options) {
  writer.write_info("ODB_VERSION_MAJOR=8\nODB_VERSION_MINOR=1\nJOB_NAME=whole_job\nUNITS=MM\n");
  writer.write_job_attrlist("UNITS=MM\n.board_thickness=1.6\n");
  // Leaving out the matrix skips just this file; the layer directories are still written.
  if (options.with_matrix) writer.write_file("/matrix/matrix", odb_whole_job_matrix(options.upper_case_matrix_names));
  writer.write_font("standard", odb_sample_font());
  // This symbol is what $0 of the bottom layer refers to, so its directory name and that entry
  // must agree.
  writer.write_file("/symbols/my_pad/features", "UNITS=MM\n$0 r100\nP 0 0 0 P 0 0\n");

  writer.write_stephdr("pcb", "UNITS=MM\nX_DATUM=0\nY_DATUM=0\nX_ORIGIN=0\nY_ORIGIN=0\n");
  writer.write_step_profile("pcb", "UNITS=MM\nS P 0\nOB 0 0 I\nOS 0 30\nOS 40 30\nOS 40 0\nOS 0 0\nOE\nSE\n");
  writer.write_step_attrlist("pcb", "UNITS=MM\n");
  writer.write_file("/steps/pcb/eda/data", odb_whole_job_eda_data());

  writer.write_file("/steps/pcb/layers/comp_+_top/components", odb_whole_job_components());
  writer.write_file("/steps/pcb/layers/comp_+_top/attrlist", "UNITS=MM\n");
  // Mask openings of 0.7 mm are centred on the 0.6 mm pads of top, which leaves 0.05 mm on each
  // side.
  writer.write_layer_features("pcb", "smt", "UNITS=MM\n$0 rect700x700\nP 10.5 10 0 P 0 0\nP 11.5 10 0 P 0 0\n");
  writer.write_layer_features("pcb", "top", odb_whole_job_top_features());
  // This outline is 100 by 80, unlike the step's 40 by 30, so the two can be told apart.
  writer.write_file("/steps/pcb/layers/top/profile", odb_sample_profile());
  writer.write_layer_features("pcb", "bottom", "UNITS=MM\n$0 my_pad\nP 10 10 0 P 0 0\n");
  writer.write_layer_features("pcb", "drill", "UNITS=MM\n$0 r300\nP 11 10 0 P 0 0\n");
  // Tool size 300 equals the r300 symbol of the drill layer. USER_PARAMS and BIT are present but
  // empty.
  writer.write_file("/steps/pcb/layers/drill/tools",
                    "UNITS=MM\nTHICKNESS=0\nUSER_PARAMS=\nTOOLS {\nNUM=1\nTYPE=PLATED\nTYPE2=STANDARD\n"
                    "MIN_TOL=0\nMAX_TOL=0\nBIT=\nFINISH_SIZE=300\nDRILL_SIZE=300\n}\n");
}

// There is no solder mask here, so layer numbers in the EDA data are one lower than in the whole
// job: top is 1 instead of 2.
void write_road_job(OdbJobWriter& writer) {
  writer.write_info("ODB_VERSION_MAJOR=8\nODB_VERSION_MINOR=1\nJOB_NAME=road\nUNITS=MM\n");
  writer.write_job_attrlist("UNITS=MM\n.board_thickness=1.6\n");
  std::string matrix = "STEP {\nCOL=1\nNAME=pcb\n}\n";
  matrix += odb_whole_layer_record(1, "COMPONENT", "comp_+_top", false, "");
  matrix += odb_whole_layer_record(2, "SIGNAL", "top", false, "");
  matrix += odb_whole_layer_record(3, "SIGNAL", "bottom", false, "");
  matrix += odb_whole_layer_record(4, "DRILL", "drill", false, "START_NAME=top\nEND_NAME=bottom\n");
  writer.write_file("/matrix/matrix", matrix);
  writer.write_font("standard", odb_sample_font());

  writer.write_stephdr("pcb", "UNITS=MM\nX_DATUM=0\nY_DATUM=0\nX_ORIGIN=0\nY_ORIGIN=0\n");
  writer.write_step_profile("pcb", "UNITS=MM\nS P 0\nOB 0 0 I\nOS 0 30\nOS 40 30\nOS 40 0\nOS 0 0\nOE\nSE\n");
  writer.write_step_attrlist("pcb", "UNITS=MM\n");
  // Nets VCC 0, GND 1, SIG 2; layer numbers of the LYR line: top 1, bottom 2, drill 3.
  writer.write_file("/steps/pcb/eda/data",
                    "HDR road\nUNITS=MM\nLYR comp_+_top top bottom drill\n"
                    "NET VCC\nSNT TOP T 0 1\nFID C 1 4\nSNT TRC\nFID C 1 0\n"
                    "NET GND\nSNT TRC\nFID C 1 1\nSNT VIA\nFID C 1 2\nFID C 2 0\nFID H 3 0\n"
                    "NET SIG\nSNT TOP T 0 0\nFID C 1 3\nSNT TRC\nFID C 1 5\nFID C 1 6\nFID C 1 7\n"
                    "PKG RES0603 1.5 -1.05 -0.5 1.05 0.5\nRC -1.05 -0.5 2.1 1\n"
                    "PIN 1 S -0.75 0 0 E S\nRC -1 -0.3 0.5 0.6\n"
                    "PIN 2 S 0.75 0 0 E S\nRC 0.5 -0.3 0.5 0.6\n");
  // R1 stands at (30, 25) and its pins are 0.75 to either side, at 29.25 and 30.75. The net fields
  // 2 and 0 mean SIG and VCC, in the order of the NET records.
  writer.write_file("/steps/pcb/layers/comp_+_top/components",
                    "UNITS=MM\nID=1\nCMP 0 30 25 0 N R1 RES_10K\nPRP VALUE '10k'\n"
                    "TOP 0 29.25 25 0 N 2 0 1\nTOP 1 30.75 25 0 N 0 0 2\n");
  writer.write_file("/steps/pcb/layers/comp_+_top/attrlist", "UNITS=MM\n");
  // Features 0 to 7 are the two large pads, the round pad, the two pins of R1 and the three trace
  // pieces, and the FID records rely on that order. The trace runs along y = 23 with its upper
  // edge at 23.125, well below the VCC pin, whose lower edge is at 24.7.
  writer.write_layer_features("pcb", "top",
                              "UNITS=MM\nF 8\n$0 rect4000x4000\n$1 r800\n$2 rect500x600\n$3 r250\n"
                              "P 12 15 0 P 0 0\nP 22 15 0 P 0 0\nP 5 5 1 P 0 0\n"
                              "P 29.25 25 2 P 0 0\nP 30.75 25 2 P 0 0\n"
                              "L 29.25 25 29.25 23 3 P 0\nL 29.25 23 35 23 3 P 0\nL 35 23 35 25 3 P 0\n");
  writer.write_layer_features("pcb", "bottom", "UNITS=MM\n$0 r800\nP 5 5 0 P 0 0\n");
  // The hole shares its centre (5, 5) with the round pads on top and bottom, and ";0=0" gives it
  // the .drill attribute with value 0.
  writer.write_layer_features("pcb", "drill", "UNITS=MM\n$0 r300\n@0 .drill\nP 5 5 0 P 0 0;0=0\n");
  writer.write_file("/steps/pcb/layers/drill/tools",
                    "UNITS=MM\nTHICKNESS=0\nUSER_PARAMS=\nTOOLS {\nNUM=1\nTYPE=PLATED\nTYPE2=STANDARD\n"
                    "MIN_TOL=0\nMAX_TOL=0\nBIT=\nFINISH_SIZE=300\nDRILL_SIZE=300\n}\n");
}

}  // namespace KestECADTest
