// The vantrel shared library: the calibration's parts, linked whole from their folders' static
// libraries. Only what is marked for export leaves it (the recorded stream cursors and the calibration API).
