// One worker of a copy job: takes the next copy (one to make again first), skips it or copies it,
// hands complete copies to the job's landing, and waits for a drive that went away.
#pragma once

#include "copy_job/job_context.h"
#include "copy_job/job_landing.h"

namespace quorvel {

// Runs until nothing is left to copy or land, or the job is cancelled. Every copy it takes ends
// counted once: copied (by the landing), skipped, an error, or handed back to be made again; a
// copy that fails in a way nobody foresaw (a fault) is an error with the reason.
void copy_worker(JobContext& job, JobLanding& landing, unsigned worker);

}  // namespace quorvel
