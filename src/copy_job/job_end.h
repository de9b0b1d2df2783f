// The end of a copy job: the copy log written into the destination, then one write-back of the
// destination's drive, so that "finished" means the data is on the drive.
#pragma once

#include "copy_job/copy_engine.h"
#include "copy_job/job_context.h"

namespace quorvel {

// Writes the log and flushes the drive, adding to `summary` the log's path as written and any
// failure. A write-back that fails because the drive went away waits for it like a copy does,
// then the log is written again on the drive that came back; any other failure is one more
// error, in the log too.
void end_job(JobContext& job, const CopyLog& log, CopySummary& summary);

}  // namespace quorvel
