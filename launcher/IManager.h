// IManager: the interface of the managers the launcher creates (textures, UI assets,
// pools, sound, low memory, platform). The launcher calls only initialize; reboot and
// shutDown are for the scripts. Each takes an array of loosely typed values.
#pragma once

#include <any>
#include <vector>

using ManagerParas = std::vector<std::any>;

class IManager {
public:
    virtual ~IManager() = default;
    virtual void initialize(const ManagerParas& paras) = 0;
    virtual void reboot(const ManagerParas& paras) = 0;
    virtual void shutDown(const ManagerParas& paras) = 0;
};
