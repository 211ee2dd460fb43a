/*
 * Picks the port service at each call: the installed one while set, otherwise the system's, built
 * on first use.
 */
#include "SerialPortService.h"

#include "QtSerialPortService.h"

namespace {
SerialPortService *gInstalledService = nullptr;
}

namespace Platform {

SerialPortService &serialPortService()
{
    if (gInstalledService)
        return *gInstalledService;
    static QtSerialPortService systemService;
    return systemService;
}

void setSerialPortService(SerialPortService *service)
{
    gInstalledService = service;
}

}
