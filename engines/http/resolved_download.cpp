/*
 * Copies the line resolution's current download address and header lines at each call.
 */
#include "resolved_download.h"

#include "line_resolution.h"

ResolvedDownload readResolvedDownload() { return {gDownloadUrl, gDownloadHeaders}; }
