#!/usr/bin/python3
# Writes matrices_qr.json: QR symbols made by an independent encoder (segno, Debian's
# python3-segno) at level M, smallest version, no raised correction level, for texts whose
# shortest segmentation is found here by an exhaustive search over segment boundaries. Each
# text gets its symbol under each of the eight masks: encoders read the penalty rules that pick
# the mask differently (segno and qrcodegen disagree on some texts), everything else must match.
import json
import os

import segno
from segno import consts
from segno import encoder


# segno 1.4.1 pads a bit stream that already ends on a codeword boundary with a whole zero byte
# (so its first pad codeword is 0x00, not 0xEC); the standard adds no padding bits there.
def _relleno(buff, version, length):
    if version not in (consts.VERSION_M1, consts.VERSION_M3):
        buff.extend([0] * ((8 - length % 8) % 8))


encoder.write_padding_bits = _relleno

ALFANUMERICO = set("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:")
CUENTA = {"numeric": (10, 12, 14), "alphanumeric": (9, 11, 13), "byte": (8, 16, 16)}


def admite(modo, b):
    if modo == "numeric":
        return 0x30 <= b <= 0x39
    if modo == "alphanumeric":
        return chr(b) in ALFANUMERICO
    return True


def bits(modo, n, rango):
    cabecera = 4 + CUENTA[modo][rango]
    if modo == "numeric":
        return cabecera + 10 * (n // 3) + (0, 4, 7)[n % 3]
    if modo == "alphanumeric":
        return cabecera + 11 * (n // 2) + 6 * (n % 2)
    return cabecera + 8 * n


def mejor_segmentacion(datos, rango):
    # best[j]: fewest bits for datos[:j], with its segments.
    best = [(0, [])] + [None] * len(datos)
    for j in range(1, len(datos) + 1):
        for i in range(j):
            if best[i] is None:
                continue
            for modo in CUENTA:
                if all(admite(modo, b) for b in datos[i:j]):
                    c = best[i][0] + bits(modo, j - i, rango)
                    if best[j] is None or c < best[j][0]:
                        best[j] = (c, best[i][1] + [(datos[i:j], modo)])
    return best[len(datos)][1]


def simbolo(texto):
    datos = texto.encode("utf-8")
    for rango, (menor, mayor) in enumerate(((1, 9), (10, 26), (27, 40))):
        segs = mejor_segmentacion(datos, rango)
        modos = {"numeric": consts.MODE_NUMERIC, "alphanumeric": consts.MODE_ALPHANUMERIC, "byte": consts.MODE_BYTE}
        contenido = [(s if m == "byte" else s.decode("ascii"), modos[m]) for s, m in segs]
        for v in range(menor, mayor + 1):
            try:
                segno.make(contenido, error="m", version=v, boost_error=False, micro=False)
            except segno.DataOverflowError:
                continue
            mascaras = []
            for mascara in range(8):
                q = segno.make(contenido, error="m", version=v, mask=mascara, boost_error=False, micro=False)
                mascaras.append("".join("1" if x else "0" for fila in q.matrix for x in fila))
            return {"texto": texto, "ancho": 17 + 4 * v, "segmentos": [m for _, m in segs], "mascaras": mascaras}
    raise SystemExit("does not fit: " + texto)


TEXTOS = [
    "1",
    "HELLO WORLD",
    "velkora",
    "01234567890123456789",
    "Operación ñandú 2026",
    "00020101021243650016COM.MERCADOLIBRE0123abcd0123abcd0123abcd0123abcd",
    "00020101021243650016COM.MERCADOLIBRE" + "9" * 60 + "abc",
]

salida = os.path.join(os.path.dirname(os.path.abspath(__file__)), "matrices_qr.json")
with open(salida, "w", encoding="utf-8") as f:
    json.dump([simbolo(t) for t in TEXTOS], f, ensure_ascii=False, indent=1)
    f.write("\n")
