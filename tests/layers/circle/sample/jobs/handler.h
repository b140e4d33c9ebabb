/*
 * Declares Handle, the handler half of the handler–queue include circle.
 */
#pragma once

void Handle();
