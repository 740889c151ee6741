#pragma once
// Time courses of a run with planted trial responses, for the offline classification tests: noise
// around 800, and in every trial of Face the voxels 0..5, of House the voxels 6..11, raised for the
// volumes lagFirst..lagLast after the trial's onset.

#include "protocol/ProtocolCondition.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

struct PlantedResponse {
    double amplitude = 12.0;
    int lagFirst = 2, lagLast = 6;
    double noise = 4.0;
    unsigned seed = 21;
};

inline std::vector<std::vector<uint16_t>> plantedTrialVolumes(const ProtocolCondition& face,
                                                              const ProtocolCondition& house, int volumes, int voxels,
                                                              const PlantedResponse& response) {
    std::mt19937 random(response.seed);
    std::normal_distribution<double> noise(0.0, response.noise);
    std::vector<std::vector<uint16_t>> store(static_cast<size_t>(volumes), std::vector<uint16_t>(voxels));
    for (int t = 0; t < volumes; t++)
        for (int v = 0; v < voxels; v++) {
            double value = 800.0 + noise(random);
            for (const ProtocolCondition* c : {&face, &house})
                for (int i = 0; i < c->nrOfIntervals; i++) {
                    const int lag = t - c->from[static_cast<size_t>(i)];
                    const bool planted = c == &face ? v < 6 : (v >= 6 && v < 12);
                    if (planted && lag >= response.lagFirst && lag <= response.lagLast)
                        value += response.amplitude;
                }
            store[static_cast<size_t>(t)][static_cast<size_t>(v)] = static_cast<uint16_t>(std::lround(value));
        }
    return store;
}
