#pragma once
// The target of the old session reader: the session under construction plus, per domain,
// the old-style configurations read from the file, which the conversion turns into current
// configurations, contexts and results.

#include <memory>
#include <vector>

#include "QuorlitexCore/src/Session/Session.h"
#include "electrics/src/Requirements/LegacyConfiguration.h"

namespace QuorlitexCore::IO {

using QXS2_Configuration = KestElectrics::deprecated::Configuration;
using QXS2_PairSettings = KestElectrics::deprecated::PairCell;
using QXS2_PairResult = KestElectrics::deprecated::Path;
using QXS2_PathRecord = KestElectrics::deprecated::PathRecord;
using QXS2_Comment = KestElectrics::deprecated::Comment;
using QXS2_Segment = KestElectrics::PathSegment;
using QXS2_NamedPairSet = KestElectrics::deprecated::NamedPairSet;

// One domain's old configurations.
struct QXS2_DomainConfigurations {
  std::vector<QXS2_Configuration> configurations;
  int current_configuration = -1;
  bool flag = false;
};

// The nine doubles the part mesh section reads and drops; zeroed before each read.
struct QXS2_PartScratch {
  double values[9] = {};
};

struct QXS2_Session {
  // Takes the session over, re-validates its domain list and appends the global domain's
  // entry. On an exception the session is destroyed with the object.
  explicit QXS2_Session(std::unique_ptr<Session>&& session_);
  QXS2_Session(const QXS2_Session&) = delete;
  QXS2_Session& operator=(const QXS2_Session&) = delete;

  std::unique_ptr<Session> session;
  std::vector<QXS2_DomainConfigurations> domain_configurations;  // entry 0: global domain
};

}  // namespace QuorlitexCore::IO
