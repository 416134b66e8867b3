#  include <editor/BrelixEditor.h>
