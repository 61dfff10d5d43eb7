/*
 * Widens the bulletin's text fields in place; a field assigned afterwards loses its padding.
 */
#include "bulletin/bulletin_fields.h"

void pad_bulletin_fields(SiteIdentity& identity, Newsletter& newsletter) {
  identity.sysop_name.pad_to(kFieldWidth);
  identity.bbs_name.pad_to(kFieldWidth);
  newsletter.subject.pad_to(kFieldWidth);
}
