#include "records/json_object_writer.h"

#include "records/json_writer.h"

namespace tarnwhistle::records {

bool JsonObjectWriter::begin_member(std::string_view key) {
  if (has_member_) {
    out_ += ',';
  }
  has_member_ = true;
  if (!append_json_string(out_, key)) {
    return false;
  }
  out_ += ':';
  return true;
}

}  // namespace tarnwhistle::records
