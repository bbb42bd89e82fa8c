#!/usr/bin/env perl
# Prints "file<TAB>directive<TAB>operand" for each #include, #include_next
# and #import (or %: for #) of the files named, read as clang and GCC read
# them: a byte order mark skipped; CR LF and a lone CR end a line; a
# backslash, blanks and a line end join lines, except inside a raw string;
# a comment is a blank, in a directive too; a directive's `#` is the first
# token of its line, after blanks and comments; `"..."` and `<...>` after
# the directive's name are a header name, whatever they hold.
use strict;
use warnings;

my $splice = qr/\\[ \t\f\x0B]*\n/;

# The text with lines joined, and where each joined piece starts in it and
# in the text before: [joined offset, original offset].
sub join_lines {
    my ($text) = @_;
    my ($joined, $from, @pieces) = ('', 0);
    while ($text =~ /$splice/g) {
        push @pieces, [length $joined, $from];
        $joined .= substr($text, $from, $-[0] - $from);
        $from = $+[0];
    }
    push @pieces, [length $joined, $from];
    $joined .= substr($text, $from);
    return ($joined, \@pieces);
}

sub original_offset {
    my ($pieces, $at) = @_;
    my $piece = (grep { $_->[0] <= $at } @$pieces)[-1];
    return $piece->[1] + $at - $piece->[0];
}

# The joined offset of an original one; inside a removed line join, the
# offset of what follows it.
sub joined_offset {
    my ($pieces, $joined_length, $at) = @_;
    for my $i (reverse 0 .. $#$pieces) {
        my ($start, $from) = @{ $pieces->[$i] };
        next if $from > $at;
        my $end = $i < $#$pieces ? $pieces->[$i + 1][0] : $joined_length;
        return $start + $at - $from <= $end ? $start + $at - $from : $end;
    }
    return 0;
}

# The text with comments and raw strings blanked, one line per logical line.
sub tokens_by_line {
    my ($text) = @_;
    my ($s, $pieces) = join_lines($text);
    my $out = '';
    my ($line_start, $directive) = (1, 0);    # $directive: 1 after `#`, 2 after its name
    pos($s) = 0;
    while (pos($s) < length $s) {
        if ($s =~ /\G\n/gc) {
            $out .= "\n";
            ($line_start, $directive) = (1, 0);
        } elsif ($s =~ m{\G(?:[ \t\f\x0B\0]+|/\*.*?(?:\*/|\z)|//[^\n]*)}gcs) {
            $out .= ' ';
        } elsif ($directive == 2 && $s =~ /\G(<[^>\n]*>|"[^"\n]*")/gc) {
            $out .= $1;
            $directive = 0;
        } elsif ($line_start && $s =~ /\G(#|%:)/gc) {
            $out .= $1;
            ($line_start, $directive) = (0, 1);
        } elsif ($directive == 1 && $s =~ /\G(include_next|include|import)(?![\w\$\x80-\xff])/gc) {
            $out .= $1;
            $directive = 2;
        } else {
            ($line_start, $directive) = (0, 0);
            if ($s =~ /\G(?:u8|u|U|L)?R"([^ ()\\\t\x0B\f\n"]{0,16})\(/gc) {
                # Inside a raw string, lines are not joined: its end is found
                # in the text as written.
                my $close = ')' . $1 . '"';
                my $end = index($text, $close, original_offset($pieces, pos($s) - 1) + 1);
                pos($s) = $end < 0 ? length $s : joined_offset($pieces, length $s, $end + length $close);
                $out .= 'R""';
            } elsif ($s =~ /\G(?:(?:u8|u|U|L)?"(?:[^"\\\n]|\\.)*"|(?:u8|u|U|L)?'(?:[^'\\\n]|\\.)*')/gc
                || $s =~ /\G\.?[0-9](?:[eEpP][+-]|'[0-9A-Za-z_]|[0-9A-Za-z_.\$\x80-\xff])*/gc
                || $s =~ /\G[A-Za-z_\$\x80-\xff][\w\$\x80-\xff]*/gc
                || $s =~ /\G./gcs)
            {
                $out .= substr($s, $-[0], $+[0] - $-[0]);
            }
        }
    }
    return split /\n/, $out;
}

for my $file (@ARGV) {
    open my $in, '<:raw', $file or die "$file: $!\n";
    my $text = do { local $/; <$in> } // '';
    close $in;
    $text =~ s/\A\xEF\xBB\xBF//;
    $text =~ s/\r\n?/\n/g;
    for (tokens_by_line($text)) {
        print "$file\t$1\t$2\n" if /^\s*(?:#|%:)\s*(include|include_next|import)\b\s*(.*?)\s*$/;
    }
}
