if(window.selvarin){window.selvarin.dialog={};}
