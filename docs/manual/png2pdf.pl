#!/usr/bin/perl
# png2pdf.pl IN.png OUT.pdf
# Wraps a PNG picture in a one-page PDF that groff's pdf device can embed
# with .PDFPIC. The compressed picture data is copied as it is: PDF reads
# PNG's row filters itself (FlateDecode with predictor 15), so nothing is
# decoded and the picture stays lossless. Takes 8-bit grey, RGB or palette
# pictures without transparency and without interlacing (what
# tools/make_manual_screenshots.sh writes); anything else is refused.
use strict;
use warnings;

die "usage: png2pdf.pl IN.png OUT.pdf\n" unless @ARGV == 2;
my ($in, $out) = @ARGV;

open(my $fh, '<:raw', $in) or die "png2pdf: cannot read $in: $!\n";
local $/;
my $png = <$fh>;
close $fh;

die "png2pdf: $in is not a PNG file\n"
  unless substr($png, 0, 8) eq "\x89PNG\r\n\x1a\n";

my ($width, $height, $depth, $type, $interlace, $palette, $data) = (0, 0, 0, -1, 0, '', '');
my $pos = 8;
while ($pos + 8 <= length $png) {
  my ($len, $name) = unpack('Na4', substr($png, $pos, 8));
  my $body = substr($png, $pos + 8, $len);
  $pos += 12 + $len;
  if ($name eq 'IHDR') {
    ($width, $height, $depth, $type, undef, undef, $interlace) = unpack('NNCCCCC', $body);
  } elsif ($name eq 'PLTE') {
    $palette = $body;
  } elsif ($name eq 'tRNS') {
    die "png2pdf: $in has a transparent colour; save it without transparency\n";
  } elsif ($name eq 'IDAT') {
    $data .= $body;
  } elsif ($name eq 'IEND') {
    last;
  }
}

die "png2pdf: $in has no picture data\n" unless $width > 0 && $height > 0 && length $data;
die "png2pdf: $in is interlaced; save it without interlacing\n" if $interlace;
die "png2pdf: $in has $depth bits per sample; 8 are needed\n" unless $depth == 8;

my ($colours, $space);
if ($type == 0) {
  ($colours, $space) = (1, '/DeviceGray');
} elsif ($type == 2) {
  ($colours, $space) = (3, '/DeviceRGB');
} elsif ($type == 3) {
  die "png2pdf: $in has a palette type but no palette\n" unless length $palette;
  my $hex = unpack('H*', $palette);
  ($colours, $space) = (1, sprintf('[/Indexed /DeviceRGB %d <%s>]', length($palette) / 3 - 1, $hex));
} else {
  die "png2pdf: $in has an alpha channel; save it without one (e.g. PNG24:)\n";
}

my @objects;
push @objects, "<< /Type /Catalog /Pages 2 0 R >>";
push @objects, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
push @objects, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 $width $height]"
  . " /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>";
push @objects, "<< /Type /XObject /Subtype /Image /Width $width /Height $height"
  . " /ColorSpace $space /BitsPerComponent 8 /Filter /FlateDecode"
  . " /DecodeParms << /Predictor 15 /Colors $colours /BitsPerComponent 8 /Columns $width >>"
  . " /Length " . length($data) . " >>\nstream\n$data\nendstream";
my $content = "q $width 0 0 $height 0 0 cm /Im0 Do Q";
push @objects, "<< /Length " . length($content) . " >>\nstream\n$content\nendstream";

my $pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
my @offsets;
for my $i (0 .. $#objects) {
  push @offsets, length $pdf;
  $pdf .= ($i + 1) . " 0 obj\n$objects[$i]\nendobj\n";
}
my $xref = length $pdf;
$pdf .= "xref\n0 " . (@objects + 1) . "\n0000000000 65535 f \n";
$pdf .= sprintf("%010d 00000 n \n", $_) for @offsets;
$pdf .= "trailer\n<< /Size " . (@objects + 1) . " /Root 1 0 R >>\nstartxref\n$xref\n%%EOF\n";

open(my $oh, '>:raw', $out) or die "png2pdf: cannot write $out: $!\n";
print $oh $pdf;
close($oh) or die "png2pdf: cannot write $out: $!\n";
