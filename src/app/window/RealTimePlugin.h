#pragma once
// A loaded real-time plug-in as the run loop drives it: called before and after each volume's
// processing and once after the run. What the plug-in does there is its own business.

class RealTimePlugin {
public:
    virtual ~RealTimePlugin() = default;
    virtual void beforeVolumeProcessing() = 0;
    virtual void afterVolumeProcessing() = 0;
    virtual void afterRun() = 0;
};
