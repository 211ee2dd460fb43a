/*
 * Gives the link tests a TestEnvironment under one fixed name.
 */
#pragma once

#include "TestEnvironment.h"

class LinkTestEnvironment final : public TestEnvironment
{
public:
    LinkTestEnvironment() : TestEnvironment(QStringLiteral("MarnookLinkTest")) {}
};
