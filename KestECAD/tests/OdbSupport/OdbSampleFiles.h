/*
 * Supplies fixed texts, one function per file kind, with no state and no calls between them.
 * Records inside a text refer to one another by number or name, and some texts also fit together:
 * the component sample points at packages and nets by their position in the EDA sample. Adding,
 * removing or reordering records therefore shifts what the later numbers mean.
 */
#pragma once
// Small, valid ODB++ file texts of each kind the reader interprets; the tests write them
// with OdbJobWriter and the fuzz seeds are made from them.

#include <string>

namespace KestECADTest {

inline std::string odb_sample_info() {
  return "ODB_VERSION_MAJOR=8\nODB_VERSION_MINOR=1\nJOB_NAME=sample_job\nUNITS=MM\n"
         "ODB_SOURCE=bench\nSAVE_APP=writer\nMAX_UID=120\n";
}

inline std::string odb_sample_attrlist() {
  return "UNITS=MM\n.board_thickness=1.6\n.copper_weight=35\nvendor=acme\n";
}

// The STEP-REPEAT block asks for 2 by 3 copies of pcb at a pitch of 50 by 40, turned by 90.
inline std::string odb_sample_stephdr() {
  return "UNITS=MM\nX_DATUM=0\nY_DATUM=0\nX_ORIGIN=1.5\nY_ORIGIN=-2\nONLINE_DRC_MODE=x\n"
         "STEP-REPEAT {\nNAME=pcb\nX=0\nY=0\nDX=50\nDY=40\nNX=2\nNY=3\nANGLE=90\nMIRROR=NO\nFLIP=NO\n}\n";
}

inline std::string odb_sample_font() {
  return "XSIZE 0.3\nYSIZE 0.3\nOFFSET 0.05\n"
         "CHAR A\nLINE -0.1 -0.1 0 0.1 P R 0.012\nLINE 0 0.1 0.1 -0.1 P R 0.012\nECHAR\n"
         "CHAR B\nLINE -0.1 -0.1 -0.1 0.1 P S 0.012\nECHAR\n";
}

// F 7 counts the L, both P, the A, B and T records, and everything from S to SE as one surface. In
// "P 1 2 -1 1 0.5" the -1 announces a resized symbol, here $1 at factor 0.5. The surface has an
// island closed by an arc around (5, 5) and a hole inside it.
inline std::string odb_sample_features() {
  return "UNITS=MM\nID=7\nF 7\n$0 r10\n$1 rect20x10 M\n$2 user_pad\n@0 .smd\n#@1 .pad_usage\n"
         "&0 top layer\n#&1\n"
         "L 0 0 10 0 0 P 0;0,1=2;ID=11\n"
         "P 1 2 -1 1 0.5 P 0 0\n"
         "P 5 5 2 N 3 9 45;0\n"
         "A 0 0 2 0 1 0 0 P 0 Y\n"
         "B ignored barcode\n"
         "T 1 1 standard P 0 0.3 0.3 1 'AB' 1\n"
         "S P 0;1=0\nOB 0 0 I\nOS 10 0\nOS 10 10\nOC 0 0 5 5 Y\nOE\nOB 2 2 H\nOS 3 2\nOS 3 3\nOS 2 2\nOE\nSE\n";
}

// The last OS returns to the OB point (0, 0), which closes the 100 by 80 outline.
inline std::string odb_sample_profile() {
  return "UNITS=MM\nID=3\nF 1\nS P 0\nOB 0 0 I\nOS 100 0\nOS 100 80\nOS 0 80\nOS 0 0\nOE\nSE\n";
}

// CMP 0 means the first PKG of odb_sample_eda_data, and the TOP lines name nets 0 and 1, its GND
// and VCC.
inline std::string odb_sample_components() {
  return "UNITS=MM\nID=2\n@0 .comp_height\n&0 tall\n"
         "CMP 0 11 10 90 N R1 RES_10K ;0=0;ID=5\nPRP VALUE '10k' 1.5\nTOP 0 10.5 10 0 N 0 0 1\n"
         "TOP 1 11.5 10 0 N 1 0 2\nCPN part\nPKG a\nIPN b\nVPL_VND c\nVPL_MPN d\nVND e\nMPN f\nDSC g\n";
}

// FID numbers count from 0 along the LYR line, so "FID C 1 0" is feature 0 of top and "FID H 2 0"
// is feature 0 of drill.
inline std::string odb_sample_eda_data() {
  return "HDR sample eda\nUNITS=MM\nLYR comp_+_top top drill\nPRP SOURCE 'cam' 1\n@0 .net_type\n&0 Power\n"
         "NET GND;0=0\nSNT TOP T 0 0\nFID C 1 0\nSNT VIA\nFID H 2 0\nSNT PLN S C 0.2\nSNT TRC\n"
         "NET VCC\nPRP X 'y'\nSNT TOP B -1 -1\n"
         "PKG RES0603 1 -1 -0.5 1 0.5 ;0=1;ID=3\nRC -1 -0.5 2 1\nPRP H '0.5'\n"
         "PIN 1 S -0.5 0 0 E S ID=4\nCR -0.5 0 0.3\nPIN 2 T 0.5 0 0.3\nSQ 0.5 0 0.3\n"
         "CT\nOB 0 0 I\nOS 1 0\nOS 1 1\nOS 0 0\nOE\nCE\n"
         "FGR TEXT\nPRP A 'x'\nFID C 1 2\nPRP B 'y'\n";
}

inline std::string odb_sample_matrix() {
  return "STEP {\nCOL=1\nNAME=pcb\n}\n"
         "LAYER {\nROW=1\nCONTEXT=BOARD\nTYPE=COMPONENT\nNAME=comp_+_top\nPOLARITY=POSITIVE\n}\n"
         "LAYER {\nROW=2\nCONTEXT=BOARD\nTYPE=SIGNAL\nNAME=top\nPOLARITY=POSITIVE\nCOLOR=990000\n"
         "ADD_TYPE=MICRO_VIA\nFORM=RIGID\n}\n"
         "LAYER {\nROW=3\nCONTEXT=MISC\nTYPE=DIELECTRIC\nNAME=core\nPOLARITY=POSITIVE\n"
         "DIELECTRIC_TYPE=CORE\nCU_TOP=top\n}\n"
         "LAYER {\nROW=4\nCONTEXT=BOARD\nTYPE=DRILL\nNAME=drill\nPOLARITY=POSITIVE\nSTART_NAME=top\n"
         "END_NAME=top\nADD_TYPE=BACKDRILL\n}\n";
}

// The two tools differ in their optional parts: the first has TYPE2 and only a finished size, the
// second has no TYPE2 and only a drill size.
inline std::string odb_sample_tools() {
  return "UNITS=MM\nTHICKNESS=1.6\nUSER_PARAMS=x\n"
         "TOOLS {\nNUM=1\nTYPE=PLATED\nTYPE2=STANDARD\nMIN_TOL=0\nMAX_TOL=0\nBIT=b\nFINISH_SIZE=300\n}\n"
         "TOOLS {\nNUM=2\nTYPE=via\nMIN_TOL=-1\nMAX_TOL=1\nDRILL_SIZE=200\n}\n";
}

}  // namespace KestECADTest
