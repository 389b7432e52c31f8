/*
 * Builds the service's parts, putting the spool file in the home folder.
 */
#include "acquisition/ServiceParts.h"

#include "platform/HomeDir.h"

TServiceParts::TServiceParts()
    : Storage(Config, platform::HomeDir() / "spool.db")
{
}
