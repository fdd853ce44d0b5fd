#include "container_format.h"
#include "fc_stream_parser.h"
#include "fd_stream_parser.h"
#include "format_type.h"
#include "stream_type.h"

extern const ContainerFormat kFdFormat = {
    "FD", FORMAT_FD, STREAM_FD, &MakePlainStreamParser<FdStreamParser>, nullptr,
};

extern const ContainerFormat kFcFormat = {
    "FC", FORMAT_FC, STREAM_FC, &MakePlainStreamParser<FcStreamParser>, nullptr,
};
