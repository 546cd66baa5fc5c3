#include "analysis/track_info.h"

TrackInfo Track;

void GetTrackInfo(const std::string& /*path*/, bool /*wantTag*/,
                  bool /*wantHeader*/) {}
