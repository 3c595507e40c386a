#pragma once

// The parts of net_bench; each returns 0 when its figures meet their bounds.
int runDownloadBench();
