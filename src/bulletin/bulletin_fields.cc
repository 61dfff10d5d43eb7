#include "bulletin/bulletin_fields.h"

void pad_bulletin_fields(Run& run) {
  run.setup.identity.sysop_name.pad_to(kFieldWidth);
  run.setup.identity.bbs_name.pad_to(kFieldWidth);
  run.newsletter.subject.pad_to(kFieldWidth);
}
