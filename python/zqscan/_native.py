"""The library and its typed prototypes (ctypes)."""
import ctypes
import os

_c_int, _c_uint, _c_float, _c_char_p = ctypes.c_int, ctypes.c_uint, ctypes.c_float, ctypes.c_char_p
_c_ulong, _bytes = ctypes.c_ulong, ctypes.POINTER(ctypes.c_ubyte)
_uint_p, _int_p = ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_int)

IDENTIFY_CALLBACK = ctypes.CFUNCTYPE(None, _c_float, _c_float, _c_float, _c_int)

# name: (result, argument types), as zqscan.h declares them.
PROTOTYPES = {
    "InitDll": (_c_int, [_c_int]),
    "InitDllForFI": (_c_int, [_c_int]),
    "UnInitDll": (_c_int, [_c_int]),
    "GetVideoStatus": (_c_int, [_c_int]),
    "GetVEvent": (_c_int, [_c_int]),
    "GetLibInfo": (_c_int, [_c_char_p]),
    "ShowErrorBox": (_c_int, [_c_int]),
    "SetTempDir": (_c_int, [_c_char_p]),
    "GetPid": (_c_char_p, [_c_int]),
    "_TestDll": (_c_int, []),
    "BeginVideo": (_c_int, [_c_int, _c_ulong, _c_int]),
    "StopVideo": (_c_int, [_c_int]),
    "PauseVideo": (_c_int, [_c_int]),
    "RestoreVideo": (_c_int, [_c_int, _c_ulong, _c_int]),
    "DrawImageForPreview": (_c_int, [_c_ulong, _c_char_p, _c_int, _c_int]),
    "SetTurn": (_c_int, [_c_int, _c_int]),
    "GetTurn": (_c_int, [_c_int]),
    "FormatDlgForPreview": (_c_int, [_c_int]),
    "PropertyDlgForPreview": (_c_int, [_c_int]),
    "GetVCaps": (_c_int, [_c_int, _c_char_p]),
    "SetVFormat": (_c_int, [_c_int, _c_int, _c_int]),
    "SetMJPG": (_c_int, [_c_int, _c_int]),
    "GetVParam": (_c_int, [_c_int, _c_int]),
    "SetPrest": (_c_int, [_c_int] * 5),
    "SetPosi": (_c_int, [_c_int] * 5),
    "GetPicture": (_c_int, [_c_int, _c_char_p, _c_int, _c_int, _c_int, _c_int, _c_int, _c_float, _c_int]),
    "GetPictureMem": (_c_int, [_c_int, _bytes, _int_p] + [_c_int] * 7 + [_c_float, _c_int]),
    "setAutoCrop": (_c_int, [_c_int, _c_int]),
    "SetMode": (_c_int, [_c_int] * 7),
    "BeginPDF": (_c_int, []),
    "GetPicturePDF": (_c_int, [_c_int, _c_char_p, _c_int, _c_int, _c_int, _c_int, _c_float, _c_int]),
    "DelPicturePDF": (_c_int, [_c_uint]),
    "EndPDF": (_c_int, [_c_char_p]),
    "BeginRecordVideo": (_c_int, [_c_int, _c_ulong, _c_char_p, _c_int, _c_int]),
    "PauseRecordVideo": (_c_int, [_c_int]),
    "StopRecordVideo": (_c_int, [_c_int]),
    "ZQRCInit": (_c_int, []),
    "ZQRCGetMsg": (_c_int, [_bytes, _uint_p, _bytes, _uint_p, _bytes, _uint_p]),
    "ZQRCGetBmp": (_c_int, [_c_char_p, _c_int]),
    "ZQRCUnit": (_c_int, []),
    "ZQFICreate": (_c_int, [_c_int]),
    "ZQFIDetectFace": (_c_int, [_c_int, _c_int, _c_int]),
    "ZQFIStopDetectFace": (_c_int, [_c_int]),
    "ZQFIStartIdentifyThread": (_c_int, [_c_char_p, _c_float, _c_int, _c_int, _c_int, _c_char_p,
                                         IDENTIFY_CALLBACK]),
    "ZQFIPhotoCompare": (_c_int, [_c_int] * 4),
    "ZQFIRelease": (_c_int, []),
}


def _candidates():
    if os.environ.get("ZQSCAN_LIBRARY"):
        yield os.environ["ZQSCAN_LIBRARY"]
    # The program folder's layout: <folder>/python/zqscan/ and <folder>/libZQscan.so.
    here = os.path.dirname(os.path.abspath(__file__))
    yield os.path.join(here, "..", "..", "libZQscan.so")
    yield "libZQscan.so"  # the loader's search path (LD_LIBRARY_PATH, ldconfig)


def _load():
    errors = []
    for path in _candidates():
        if os.sep in path and not os.path.exists(path):
            continue
        try:
            lib = ctypes.CDLL(path)
            break
        except OSError as e:
            errors.append(str(e))
    else:
        raise OSError("libZQscan.so not found (set ZQSCAN_LIBRARY): " + "; ".join(errors))
    for name, (result, args) in PROTOTYPES.items():
        fn = getattr(lib, name)
        fn.restype, fn.argtypes = result, args
    return lib


lib = _load()
