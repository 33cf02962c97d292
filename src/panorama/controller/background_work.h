// The controller's side of its worker: the thread's life, the tasks that keep the own canvas up to date, the results.
#pragma once

#include "panorama/controller/controller.h"

namespace tvk {

// After a failure there is no worker.
tvk_Result createWorker(tvk_Panorama4& controller);
// Returns when every task is done and its result applied. The worker rests until there is a new one.
tvk_Result finishBackgroundWork(tvk_Panorama4& controller);
// Finishes the work, then frees the worker, if any, and its queues.
tvk_Result removeWorker(tvk_Panorama4& controller);

// Applies the results that are there, without waiting. Includes the code of a task that has failed since.
tvk_Result acceptResults(tvk_Panorama4& controller);

// Each does nothing unless the options ask for stitching and there is something to do.
tvk_Result postPendingStitch(tvk_Panorama4& controller);
tvk_Result postRedraw(tvk_Panorama4& controller);

inline constexpr int32_t kAllRequests = -1;

// Renders what finished jobs have queued on the own canvas. Does nothing while a job is pending.
tvk_Result renderQueuedCells(tvk_Panorama4& controller, int32_t requestBudget);

}  // namespace tvk
