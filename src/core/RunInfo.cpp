/*
 * Builds a run's provenance record from the build constants and the host, user and time, all
 * queried during the call, so the date is that of the call.
 */
#include "core/RunInfo.h"

#include "BuildConfig.h"
#include "core/SystemInfo.h"

std::string programIdentity(const std::string& programName) {
  return programName + "(v" + vexmora::config::version + "[" + vexmora::config::buildBranch + "." +
         vexmora::config::buildCommit + "])";
}

RunInfo makeRunInfo(const std::filesystem::path& programName) {
  RunInfo info;
  info.application = programIdentity(programName.string());
  info.hostname = qdcore::utility::hostname();
  info.user = qdcore::utility::user();
  info.creationDate = qdcore::utility::dateTime();
  return info;
}
